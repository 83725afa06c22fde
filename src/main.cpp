// SPDX-License-Identifier: MIT
// picktune: the song menu. Wires the menu application and the console
// services to the Linux layer, then hands control to the run-time
// supervisor, which runs the menu cycle until the program ends.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/command_runner.h"
#include "console/errors.h"
#include "console/key_watch.h"
#include "console/line_entry.h"
#include "console/listing_reader.h"
#include "console/supervisor.h"
#include "console/text_screen.h"
#include "dos/cp437.h"
#include "menu/menu_cycle.h"
#include "menu/menu_screen.h"
#include "menu/program_lines.h"
#include "menu/song_catalogue.h"
#include "platform/demo_folder.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/key_reader.h"
#include "platform/locations.h"
#include "platform/printer_device.h"
#include "platform/pty_child.h"
#include "platform/pty_process.h"
#include "platform/resize_watch.h"
#include "platform/system_clock.h"
#include "platform/terminal.h"
#include "platform/terminal_display.h"
#include "system/settings.h"
#include "system/write_all.h"

extern char** environ;

namespace picktune {
namespace {

constexpr const char* kUsage =
    "Usage: picktune [DIR | --demo | -h | --help | -V | --version]\n"
    "Full-screen menu of the MIDI songs (*.MID) in the current folder, or in DIR.\n"
    "Type a song's name on the bottom row to play it; Q ends the menu.\n"
    "The folder must be writable: the menu keeps its listing file DIRLIST.TXT there.\n"
    "\n"
    "  DIR           start the menu in DIR\n"
    "  --demo        start the menu on the demo songs, copied once into\n"
    "                $XDG_DATA_HOME/picktune/songs (~/.local/share/picktune/songs)\n"
    "  -h, --help    print this text and exit\n"
    "  -V, --version print the version and exit\n"
    "\n"
    "Settings: $XDG_CONFIG_HOME/picktune/config (~/.config/picktune/config).\n";

constexpr const char* kCopyright =
    "Copyright (c) 2026 the picktune authors\n"
    "License MIT (Expat): free to use, change and share; there is NO WARRANTY.\n";

// The reason given with a fatal report when the song folder cannot be
// written to.
constexpr const char* kNotWritable =
    "the folder is not writable: the menu keeps its listing file DIRLIST.TXT here";

// SIGINT from outside is the Break key, like Ctrl-C typed.
std::atomic<KeyWatch*> g_watch{nullptr};
void on_interrupt(int) {
  if (KeyWatch* watch = g_watch.load()) watch->request_break();
}

// Sends SIGINT to `watch` as the Break key; nullptr gives SIGINT its default
// action back.
void route_interrupt_to(KeyWatch* watch) {
  if (watch == nullptr) {
    ::signal(SIGINT, SIG_DFL);
    g_watch.store(nullptr);
    return;
  }
  g_watch.store(watch);
  struct sigaction interrupt {};
  interrupt.sa_handler = on_interrupt;
  sigemptyset(&interrupt.sa_mask);
  ::sigaction(SIGINT, &interrupt, nullptr);
}

std::vector<std::string> program_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

void write_stdout(std::string_view text) { write_all(STDOUT_FILENO, text); }

// Switching the print echo on sends every character printed on the screen
// to `printer` from then on (a CR with a LF after it); no printer is Device
// timeout, a refused write Device I/O error.
void echo_to_printer(KeyWatch& watch, TextScreen& screen, PrinterDevice& printer) {
  auto print = [&printer](std::uint8_t byte) {
    switch (printer.write(byte)) {
      case PrinterFailure::None:
        return;
      case PrinterFailure::NoPrinter:
        RaiseError(ErrorNumber::DeviceTimeout);
      case PrinterFailure::WriteRefused:
        RaiseError(ErrorNumber::DeviceIoError);
    }
  };
  watch.set_echo_switch([&screen, print](bool on) {
    if (!on) {
      screen.set_print_observer(nullptr);
      return;
    }
    screen.set_print_observer([print](std::uint8_t code) {
      print(code);
      if (code == '\r') print('\n');
    });
  });
}

// Called as a command starts (true) and ends (false). While a command runs
// it owns the keyboard: the reader stops reading and the watch is off; keys
// already in the buffer stay there, and so do the keys typed meanwhile that
// the command left unread. Every command after the first (the listing) runs
// with the resize watch on, also when typed keys have left the menu no wait.
std::function<void(bool)> keyboard_handover(TerminalDisplay& display, ResizeWatch& resize_watch,
                                            KeyWatch& watch, KeyReader& keys) {
  return [&display, &resize_watch, &watch, &keys, commands_started = 0](bool running) mutable {
    display.set_command_running(running);
    if (running) {
      if (commands_started++ > 0) resize_watch.start();
      watch.set_active(false);
      keys.request_suspend();
    } else {
      keys.resume();
      watch.set_active(true);
    }
  };
}

// What the run-time supervisor works with: the screen and keyboard, the
// standard streams, the open files and the program line; `fatal_report`
// receives the fatal report's text.
SupervisorMachine supervisor_machine(TextScreen& screen, TerminalDisplay& display, KeyReader& keys,
                                     const Terminal& terminal, ListingReader& files,
                                     FolderLock& folder_lock, ProgramLines& lines,
                                     std::string& fatal_report) {
  SupervisorMachine machine;
  machine.screen = &screen;
  machine.display = &display;
  machine.keys = &keys;
  machine.stdin_is_console = terminal.stdin_is_terminal();
  machine.stdout_is_console = terminal.stdout_is_terminal();
  machine.write_stdout = write_stdout;
  // The end lets the song folder go before any wait for a key.
  machine.close_files = [&files, &folder_lock] {
    files.CloseAll();
    folder_lock.release();
  };
  machine.current_line = [&lines] { return lines.current_line(); };
  machine.current_site = [&lines] { return lines.current_site(); };
  machine.fatal_reported = [&fatal_report](std::string_view report) { fatal_report = report; };
  return machine;
}

// The key watch's actions: the Break key ends through the supervisor, the
// pause keeps the screen shown and, as a wait for the user, lets the song
// folder go for another menu in it, and every program step checks the watch.
void set_up_key_watch(KeyWatch& watch, RunTimeSupervisor& supervisor, TerminalDisplay& display,
                      TextScreen& screen, FolderLock& folder_lock, ProgramLines& lines) {
  watch.set_break_handler([&supervisor] { supervisor.BreakEnding(); });
  watch.set_pause_waiter([&display, &screen, &folder_lock] {
    folder_lock.release();
    display.present(screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  lines.set_step_check([&watch] { watch.StepCheck(); });
}

// Where the menu's commands run: the interpreter, the environment it gets,
// and the commands' pseudo-terminal. Made first of all: the interpreter
// picktune ships is started there for the first command at once, so that
// it loads while the settings are read and the terminal and the menu are
// set up; another COMSPEC is started as each command comes.
struct CommandPlace {
  std::vector<std::string> environment = program_environment();
  std::string interpreter = default_interpreter_path();
  CommandPty pty;

  CommandPlace() {
    if (InterpreterPath(environment, interpreter) == interpreter) {
      pty.keep_ahead(interpreter);
      pty.start_ahead();
    }
  }
};

// Runs the menu on the terminal; `fatal_report` receives the fatal report's
// text when the program ends with one. Returns the exit status.
int run_menu(std::string& fatal_report, const Settings& settings, CommandPlace place) {
  Terminal::Opened opened = Terminal::open();
  if (!opened.terminal) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return 1;
  }
  Terminal& terminal = *opened.terminal;
  TerminalDisplay display(terminal);
  ResizeWatch resize_watch(terminal, display);

  TextScreen screen;
  KeyWatch watch;
  const char* term = std::getenv("TERM");
  KeyReader keys(
      terminal.input_fd(), watch,
      KeyDecoder(key_dialect_of(term != nullptr ? term : "", terminal.is_linux_console()),
                 terminal.charset()),
      terminal.take_typeahead());

  route_interrupt_to(&watch);

  SystemClock clock;
  PosixFileSystem file_system;
  ListingReader files(file_system);
  SongFolderLock folder_lock;
  ProgramLines lines;

  PtyChild child(
      terminal.input_fd(), display, keyboard_handover(display, resize_watch, watch, keys),
      [&keys](std::string_view unread) { keys.take_unread(unread); },
      [&keys] { keys.wait_suspended(); },
      [&terminal](pid_t group) { terminal.set_command_group(group); });
  child.take_pty(std::move(place.pty));
  CommandRunner commands(screen, child, std::move(place.environment), std::move(place.interpreter),
                         [](std::string_view text) { return cp437_text_to_utf8(text); });

  RunTimeSupervisor supervisor(
      supervisor_machine(screen, display, keys, terminal, files, folder_lock, lines, fatal_report));

  PrinterDevice printer(settings.printer.value);
  echo_to_printer(watch, screen, printer);
  set_up_key_watch(watch, supervisor, display, screen, folder_lock, lines);

  // The resize watch starts when the menu first waits for a key (or runs its
  // second command): the start up to the first page question, with its
  // listing command, pays for no thread. The next command's interpreter is
  // started while the menu waits for a key, after the step's check: keys
  // typed during the start are then taken in the order typed, before a
  // Break typed after them is seen.
  LineEntry line_entry(
      screen, keys, display,
      [&watch, &resize_watch, &child] {
        resize_watch.start();
        watch.StepCheck();
        child.start_ahead();
      },
      [&supervisor] { supervisor.BreakEnding(); });
  MenuScreen menu_screen(screen, clock, lines);
  const auto end_program = [&supervisor] { supervisor.EndProgram(); };
  MenuServices services{screen, menu_screen, line_entry, commands,
                        files,  folder_lock, lines,      end_program};
  SongCatalogue catalogue(services);
  MenuCycle cycle(services, catalogue);

  const int status = supervisor.StartUp([&cycle] { cycle.Run(); });

  route_interrupt_to(nullptr);
  keys.stop();
  return status;
}

// Prints `text` on standard output; a failed write (a full disk) is
// reported and the status is 1.
int print_and_exit(const char* text) {
  std::fputs(text, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "picktune: write error: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// The fatal report once more as one line for the shell, after the terminal
// is given back: the screen that showed it is gone by then.
void repeat_fatal_report(const std::string& report) {
  std::string line = cp437_text_to_utf8(report);
  std::string text;
  for (char c : line) {
    if (c == '\r' || c == '\n') {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else {
      text += c;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The listing file cannot be written in a read-only folder: say so.
  if (::access(".", W_OK) != 0) text += std::string(" (") + kNotWritable + ")";
  std::fprintf(stderr, "picktune: %s\n", text.c_str());
}

int wrong_argument(const char* kind, const char* argument) {
  std::fprintf(stderr, "picktune: %s argument '%s' (try 'picktune --help')\n", kind, argument);
  return 2;
}

// Acts on the arguments: prints the usage or the version, or enters the
// folder the menu is to show. The exit status when the program ends here;
// nullopt when the menu is to run.
std::optional<int> take_arguments(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // "--" ends the options: a folder whose name begins with "-" follows it.
  const bool options_ended = !args.empty() && args[0] == "--";
  if (options_ended) args.erase(args.begin());
  if (args.size() > 1) return wrong_argument("unexpected", argv[argc - args.size() + 1]);
  if (!args.empty()) {
    const std::string_view arg = args[0];
    const char* const text = argv[argc - 1];
    std::string folder;
    if (!options_ended && (arg == "--help" || arg == "-h")) {
      return print_and_exit(kUsage);
    } else if (!options_ended && (arg == "--version" || arg == "-V")) {
      const std::string version = std::string("picktune ") + PICKTUNE_VERSION + "\n" + kCopyright;
      return print_and_exit(version.c_str());
    } else if (!options_ended && arg == "--demo") {
      std::string error;
      const auto demo = prepare_demo_folder(demo_songs_directory(), error);
      if (!demo) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      folder = *demo;
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      return wrong_argument("unknown", text);
    } else {
      folder = text;
    }
    if (::chdir(folder.c_str()) != 0) {
      std::fprintf(stderr, "picktune: cannot enter %s: %s\n", folder.c_str(), std::strerror(errno));
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace
}  // namespace picktune

int main(int argc, char** argv) {
  if (const std::optional<int> status = picktune::take_arguments(argc, argv)) return *status;
  // A failure of the platform itself (a thread that cannot start, memory
  // that runs out outside the menu cycle) ends here, once the terminal has
  // been given back by the unwinding.
  try {
    picktune::CommandPlace commands;
    // A bad line of the settings is told before the screen is taken, so it
    // stands in the shell's lines; the player tells it again on its rows.
    const picktune::Settings settings = picktune::load_settings();
    for (const std::string& problem : settings.problems) {
      std::fprintf(stderr, "picktune: %s\n", problem.c_str());
    }
    std::string fatal_report;
    const int status = picktune::run_menu(fatal_report, settings, std::move(commands));
    if (!fatal_report.empty()) picktune::repeat_fatal_report(fatal_report);
    return status;
  } catch (const std::bad_alloc&) {
    ::signal(SIGINT, SIG_DFL);
    std::fprintf(stderr, "picktune: not enough memory to start the menu\n");
  } catch (const std::exception& failure) {
    ::signal(SIGINT, SIG_DFL);
    std::fprintf(stderr, "picktune: %s\n", failure.what());
  } catch (...) {
    ::signal(SIGINT, SIG_DFL);
    std::fprintf(stderr, "picktune: an unexpected failure ended the menu\n");
  }
  return 1;
}
