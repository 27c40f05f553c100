#pragma once
#include <functional>

// Once attached, the Firebird client library owns SIGINT and SIGTERM: it closes every attachment
// and leaves the process running without a database. When this is set, it is called instead
// (from the client's own thread, not a signal handler) and the client's shutdown is refused, so
// the program quits through its own path.
namespace fb {
std::function<void()> &AoSinalTermino();
}
