// SPDX-License-Identifier: MIT
// Raw key input on standard input for a program that runs on the user's
// terminal (the interpreter's key wait, the player), with the modes found put
// back on every way out. The state is process-wide, so the program's signal
// handlers can put the modes back with async-signal-safe calls alone.
#pragma once

#include <termios.h>

#include <string>

namespace picktune {

// Saves the modes of standard input and sets the ones `make_raw` makes of
// them. False, changing nothing, when standard input is no terminal or
// refuses the modes.
bool take_raw_input(void (*make_raw)(termios& modes));

// Whether raw input is taken.
bool raw_input_taken();

// Puts the saved modes back; nothing when raw input is not taken.
// Async-signal-safe.
void give_back_raw_input();

// Where the shell has left job control on (SIGTSTP at its default action),
// SIGTSTP from now on gives the saved modes back and stops the program; once
// it is continued, the modes the user left are saved anew and raw input is
// taken again. `sa_flags` are the handler's flags (SA_RESTART or none). The
// stop is made on the thread that calls this (the program's main thread),
// whichever thread the signal reaches; a continue (SIGCONT) that comes
// before the stop is made ends it. A program that leads the process
// group of its own session (a command the menu runs) stops with SIGSTOP:
// the system discards SIGTSTP's stop there, as no shell of that session
// would continue it; the menu that sent it does.
void give_back_raw_input_on_stop(int sa_flags);

// What the program does around such a stop besides giving its input back:
// `before` runs just before it stops, `after` once it goes on, both on the
// stopping thread inside the signal handler, so both must be
// async-signal-safe. Null: nothing.
void set_stop_hooks(void (*before)(), void (*after)());

// Terminal input that was translated under the input modes `modes`, taken
// back as typed. The line discipline turns a typed CR into LF under ICRNL
// (dropping it under IGNCR) and a typed LF into CR under INLCR, so a
// received LF is the CR of an Enter where ICRNL held without IGNCR, and a
// received CR is a typed LF where INLCR held and no typed CR could arrive as
// CR (ICRNL or IGNCR). Bytes whose origin the modes leave open stay as they
// are.
std::string input_as_typed(std::string bytes, const termios& modes);

}  // namespace picktune
