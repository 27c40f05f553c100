#pragma once
#include <functional>

// From the first attach on, SIGINT and SIGTERM close the database: every attachment is rolled back
// and closed by the client library's shutdown, run in a thread of this layer. When this is set, it
// is called as well (from that thread, not a signal handler), so that the program quits; a process
// that exits after the signal waits for the shutdown's end and leaves without the libraries' own
// exit handlers (one of them once ran the engine's code after it was unloaded).
namespace fb {
std::function<void()> &AoSinalTermino();
}
