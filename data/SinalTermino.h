#pragma once
#include <functional>

// Once attached, the Firebird client library owns SIGINT and SIGTERM: it rolls back and closes every
// attachment and would leave the process running without a database. When this is set, it is
// called as well (from the client's own thread, not a signal handler), so that the program quits.
namespace fb {
std::function<void()> &AoSinalTermino();
}
