#pragma once

// Without a session bus in its environment, the bus library that the toolkit uses (accessibility,
// desktop theme) starts one by forking the process from one of its threads and waiting, without a
// bound, for the child's answer. A child forked from a threaded program may stay stuck before it
// runs anything (an allocator lock held by another thread at the fork), and the start with it.
// Called first thing in main, before any thread: an unset address becomes the user's own bus
// (`$XDG_RUNTIME_DIR/bus`, or `/run/user/UID/bus`), which is found or refused at once, never
// started. A set address is left as it is.
void DefineBarramentoSessao();
