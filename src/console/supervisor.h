// SPDX-License-Identifier: MIT
// The run-time supervisor frames the whole life of the program: it starts the
// main level, is the one place where failures are reported (the fatal report
// and the shorter break report), and ends the program in order, putting the
// display back as it was found.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace picktune {

class TextScreen;
class Display;
class KeySource;

// How the program ends; decides what the end processing prints and waits for.
enum class EndingKind { Orderly, Fatal, Break, StartUpError };

// Unwinds to StartUp once the end processing is done.
struct ProgramEnd {
  int status = 0;
};

// The message of error `number`; "Unprintable error" for numbers without one.
std::string_view ErrorText(int number);

// The report's address for a failing call site: segment and offset as
// "SSSS:OOOO", the same from run to run.
std::string FailureAddress(const std::source_location& site);

// What the supervisor needs of the machine.
struct SupervisorMachine {
  TextScreen* screen = nullptr;
  Display* display = nullptr;
  KeySource* keys = nullptr;
  bool stdin_is_console = true;
  bool stdout_is_console = true;
  // Writes report text to standard output when that is not the console.
  std::function<void(std::string_view)> write_stdout;
  // Closes every open file (the listing reader's channels).
  std::function<void()> close_files;
  // Where the failing step stands: its program line (0: none) and call site.
  std::function<int()> current_line;
  std::function<std::source_location()> current_site;
  // Told the fatal report's text (CR LF line breaks) as it is printed, so
  // the program can repeat it once the terminal is given back.
  std::function<void(std::string_view)> fatal_reported;
  // The busy delay before the key wait, in milliseconds.
  int busy_delay_ms = 150;
};

class RunTimeSupervisor {
 public:
  explicit RunTimeSupervisor(SupervisorMachine machine) : machine_(std::move(machine)) {}

  // Runs the program's main level and every ending; returns the exit status:
  // 0 after the orderly ends and the break key, the error's number after a
  // fatal error.
  int StartUp(const std::function<void()>& main_level);

  // Ends the program after the break key or Ctrl-C: discards the keyboard
  // buffer, prints "*Break*" at the cursor, then the end processing.
  [[noreturn]] void BreakEnding();
  // The orderly end, and the last step of every other ending.
  [[noreturn]] void EndProgram(EndingKind kind = EndingKind::Orderly, int status = 0);
  // Prints the fatal report for error `number` and ends the program.
  [[noreturn]] void ReportFatal(int number);

  // The fatal report's text (CR LF line breaks) for an error at `line`.
  static std::string FatalReport(int number, int line, const std::source_location& site);

 private:
  // Direct console output: into the screen at the cursor when standard output
  // is the console, else to standard output.
  void console_out(std::string_view text);
  static void console_line_break(TextScreen& screen);

  SupervisorMachine machine_;
};

}  // namespace picktune
