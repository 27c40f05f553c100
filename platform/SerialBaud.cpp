// termios2 lives in <asm/termbits.h>, which clashes with <termios.h>: kept in its own unit.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serialbaud {

bool setCustom(int fd, int baud)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) < 0)
        return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = unsigned(baud);
    t.c_ospeed = unsigned(baud);
    t.c_cflag &= ~(CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    return ioctl(fd, TCSETS2, &t) == 0;
}

int current(int fd)
{
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) < 0)
        return 0;
    return int(t.c_ospeed);
}

} // namespace serialbaud
