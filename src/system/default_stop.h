// SPDX-License-Identifier: MIT
// Stopping the program as SIGTSTP's default action does, once the program's
// own SIGTSTP handling has given the terminal back. Both the menu's terminal
// and the raw input of the interpreter and the player stop this way.
#pragma once

namespace picktune {

// Stops the program with `stop` (SIGTSTP, or SIGSTOP where the system would
// discard SIGTSTP's stop) while SIGTSTP's handler is set aside, so that a
// SIGTSTP is the system's stop and not a call of the handler; SIGTSTP is
// unblocked on the calling thread meanwhile and the thread's signal mask put
// back after. The signal goes to the calling thread, so that it stops the
// program before the handler is back: sent to the process, another thread
// could take it only afterwards, and run the handler instead of stopping.
// Nothing is raised when `called_off` (if not null) says so at the last
// moment. Returns once the program is continued, or at once where the system
// discards the stop (an orphaned process group). Async-signal-safe.
void stop_with_default_action(int stop, bool (*called_off)() = nullptr);

}  // namespace picktune
