#include "app/Application.h"
#include "app/Inicializacao.h"
#include "app/WidgetDialogs.h"

int main(int argc, char **argv)
{
    Application app(argc, argv);
    WidgetDialogs dialogs;
    DialogService::setCurrent(&dialogs);
    const int rc = Inicializacao::executa();
    DialogService::setCurrent(nullptr);
    return rc;
}
