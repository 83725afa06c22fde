// SPDX-License-Identifier: MIT
// picktune: the song menu. Wires the menu application and the console
// services to the Linux layer, then hands control to the run-time
// supervisor, which runs the menu cycle until the program ends.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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
#include "platform/key_reader.h"
#include "platform/locations.h"
#include "platform/printer_device.h"
#include "platform/pty_child.h"
#include "platform/system_clock.h"
#include "platform/terminal.h"
#include "platform/terminal_display.h"
#include "system/fd.h"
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

std::vector<std::string> program_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

void write_stdout(std::string_view text) { write_all(STDOUT_FILENO, text); }

// Repaints the display whenever the terminal is resized, from start() until
// stopped. A resize (or a stop and continue) before the start waits in the
// terminal's pipe and is handled at the start.
class ResizeWatch {
 public:
  ResizeWatch(Terminal& terminal, TerminalDisplay& display)
      : terminal_(terminal), display_(display) {}
  // Starts the watch unless it runs.
  void start() {
    if (started_) return;
    started_ = true;
    int stop[2] = {-1, -1};
    if (::pipe(stop) != 0) return;
    stop_read_.reset(stop[0]);
    stop_write_.reset(stop[1]);
    thread_ = std::thread([this] {
      pollfd fds[2] = {{terminal_.resize_fd(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents) display_.handle_resize();
      }
    });
  }
  ~ResizeWatch() {
    if (thread_.joinable()) {
      const char byte = 0;
      (void)!::write(stop_write_.get(), &byte, 1);
      thread_.join();
    }
  }
  ResizeWatch(const ResizeWatch&) = delete;
  ResizeWatch& operator=(const ResizeWatch&) = delete;

 private:
  Terminal& terminal_;
  TerminalDisplay& display_;
  bool started_ = false;
  Fd stop_read_;
  Fd stop_write_;
  std::thread thread_;
};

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

// Runs the menu on the terminal; `fatal_report` receives the fatal report's
// text when the program ends with one. Returns the exit status.
int run_menu(std::string& fatal_report, const Settings& settings) {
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

  g_watch.store(&watch);
  struct sigaction interrupt {};
  interrupt.sa_handler = on_interrupt;
  sigemptyset(&interrupt.sa_mask);
  ::sigaction(SIGINT, &interrupt, nullptr);

  SystemClock clock;
  PosixFileSystem file_system;
  ListingReader files(file_system);
  ProgramLines lines;

  // While a command runs it owns the keyboard: the reader stops reading and
  // the watch is off; keys already in the buffer stay there, and so do the
  // keys typed meanwhile that the command left unread. Every command after
  // the first (the listing) runs with the resize watch on, also when typed
  // keys have left the menu no wait.
  int commands_started = 0;
  PtyChild child(
      terminal.input_fd(), display,
      [&](bool running) {
        display.set_command_running(running);
        if (running) {
          if (commands_started++ > 0) resize_watch.start();
          watch.set_active(false);
          keys.request_suspend();
        } else {
          keys.resume();
          watch.set_active(true);
        }
      },
      [&keys](std::string_view unread) { keys.take_unread(unread); },
      [&keys] { keys.wait_suspended(); });
  CommandRunner commands(screen, child, program_environment(), default_interpreter_path(),
                         [](std::string_view text) { return cp437_text_to_utf8(text); });

  SupervisorMachine machine;
  machine.screen = &screen;
  machine.display = &display;
  machine.keys = &keys;
  machine.stdin_is_console = terminal.stdin_is_terminal();
  machine.stdout_is_console = terminal.stdout_is_terminal();
  machine.write_stdout = write_stdout;
  machine.close_files = [&files] { files.CloseAll(); };
  machine.current_line = [&lines] { return lines.current_line(); };
  machine.current_site = [&lines] { return lines.current_site(); };
  machine.fatal_reported = [&fatal_report](std::string_view report) { fatal_report = report; };
  RunTimeSupervisor supervisor(machine);

  PrinterDevice printer(settings.printer.value);
  echo_to_printer(watch, screen, printer);
  watch.set_break_handler([&supervisor] { supervisor.BreakEnding(); });
  watch.set_pause_waiter([&] {
    display.present(screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  lines.set_step_check([&watch] { watch.StepCheck(); });

  // The resize watch starts when the menu first waits for a key (or runs its
  // second command): the start up to the first page question, with its
  // listing command, pays for no thread.
  LineEntry line_entry(
      screen, keys, display,
      [&watch, &resize_watch] {
        resize_watch.start();
        watch.StepCheck();
      },
      [&supervisor] { supervisor.BreakEnding(); });
  MenuScreen menu_screen(screen, clock, lines);
  MenuServices services{screen, menu_screen, line_entry, commands, files, lines, [&supervisor] {
                          supervisor.EndProgram();
                        }};
  SongCatalogue catalogue(services);
  MenuCycle cycle(services, catalogue);

  const int status = supervisor.StartUp([&cycle] { cycle.Run(); });

  ::signal(SIGINT, SIG_DFL);
  g_watch.store(nullptr);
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

}  // namespace
}  // namespace picktune

int main(int argc, char** argv) {
  using picktune::wrong_argument;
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
      return picktune::print_and_exit(picktune::kUsage);
    } else if (!options_ended && (arg == "--version" || arg == "-V")) {
      const std::string version =
          std::string("picktune ") + PICKTUNE_VERSION + "\n" + picktune::kCopyright;
      return picktune::print_and_exit(version.c_str());
    } else if (!options_ended && arg == "--demo") {
      std::string error;
      const auto demo = picktune::prepare_demo_folder(picktune::demo_songs_directory(), error);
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
  // A failure of the platform itself (a thread that cannot start, memory
  // that runs out outside the menu cycle) ends here, once the terminal has
  // been given back by the unwinding.
  try {
    // A bad line of the settings is told before the screen is taken, so it
    // stands in the shell's lines; the player tells it again on its rows.
    const picktune::Settings settings = picktune::load_settings();
    for (const std::string& problem : settings.problems) {
      std::fprintf(stderr, "picktune: %s\n", problem.c_str());
    }
    std::string fatal_report;
    const int status = picktune::run_menu(fatal_report, settings);
    if (!fatal_report.empty()) picktune::repeat_fatal_report(fatal_report);
    return status;
  } catch (const std::exception& failure) {
    ::signal(SIGINT, SIG_DFL);
    std::fprintf(stderr, "picktune: %s\n", failure.what());
  } catch (...) {
    ::signal(SIGINT, SIG_DFL);
    std::fprintf(stderr, "picktune: an unexpected failure ended the menu\n");
  }
  return 1;
}
