// picktune: the song menu. Wires the menu application and the console
// services to the Linux layer, then hands control to the run-time
// supervisor, which runs the menu cycle until the program ends.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "console/command_runner.h"
#include "console/errors.h"
#include "console/key_watch.h"
#include "console/line_entry.h"
#include "console/listing_reader.h"
#include "console/supervisor.h"
#include "console/text_screen.h"
#include "dosnames/cp437.h"
#include "menu/menu_cycle.h"
#include "menu/menu_screen.h"
#include "menu/program_lines.h"
#include "menu/song_catalogue.h"
#include "platform/files.h"
#include "platform/key_reader.h"
#include "platform/locations.h"
#include "platform/printer_device.h"
#include "platform/pty_child.h"
#include "platform/system_clock.h"
#include "platform/terminal.h"

extern char** environ;

namespace picktune {
namespace {

constexpr const char* kUsage =
    "Usage: picktune [--help | --version]\n"
    "Full-screen menu of the MIDI songs (*.MID) in the current folder.\n"
    "Type a song's name on the bottom row to play it; Q ends the menu.\n";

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

void write_stdout(std::string_view text) { write_fully(STDOUT_FILENO, text); }

// Repaints the display whenever the terminal is resized, until stopped.
class ResizeWatch {
 public:
  ResizeWatch(Terminal& terminal, TerminalDisplay& display) {
    if (::pipe(stop_) != 0) return;
    thread_ = std::thread([this, &terminal, &display] {
      pollfd fds[2] = {{terminal.resize_fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents) display.handle_resize();
      }
    });
  }
  ~ResizeWatch() {
    if (thread_.joinable()) {
      const char byte = 0;
      (void)!::write(stop_[1], &byte, 1);
      thread_.join();
    }
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  ResizeWatch(const ResizeWatch&) = delete;
  ResizeWatch& operator=(const ResizeWatch&) = delete;

 private:
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

int run_menu() {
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
  KeyReader keys(terminal.input_fd(), watch);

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
  // keys typed meanwhile that the command left unread.
  PtyChild child(
      terminal.input_fd(), display,
      [&](bool running) {
        if (running) {
          watch.set_active(false);
          keys.suspend();
        } else {
          keys.resume();
          watch.set_active(true);
        }
      },
      [&keys](std::string_view unread) { keys.take_unread(unread); });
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
  RunTimeSupervisor supervisor(machine);

  const char* printer_setting = std::getenv("PICKTUNE_PRINTER");
  PrinterDevice printer(printer_setting ? printer_setting : "");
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
  watch.set_break_handler([&supervisor] { supervisor.BreakEnding(); });
  watch.set_pause_waiter([&] {
    display.present(screen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  lines.set_step_check([&watch] { watch.StepCheck(); });

  LineEntry line_entry(screen, keys, display, [&watch] { watch.StepCheck(); },
                       [&supervisor] { supervisor.BreakEnding(); });
  MenuScreen menu_screen(screen, clock, lines);
  MenuServices services{screen, menu_screen, line_entry, commands, files, lines,
                        [&supervisor] { supervisor.EndProgram(); }};
  SongCatalogue catalogue(services);
  MenuCycle cycle(services, catalogue);

  const int status = supervisor.StartUp([&cycle] { cycle.Run(); });

  ::signal(SIGINT, SIG_DFL);
  g_watch.store(nullptr);
  keys.stop();
  return status;
}

}  // namespace
}  // namespace picktune

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 && argc == 2) {
      std::fputs(picktune::kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0 && argc == 2) {
      std::printf("picktune %s\n", PICKTUNE_VERSION);
      return 0;
    }
    // After --help or --version it is the second argument that is wrong.
    const bool first_known =
        std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    std::fprintf(stderr, "picktune: %s argument '%s' (try 'picktune --help')\n",
                 first_known ? "unexpected" : "unknown", first_known ? argv[2] : argv[1]);
    return 2;
  }
  // A failure of the platform itself (a thread that cannot start, memory
  // that runs out outside the menu cycle) ends here, once the terminal has
  // been given back by the unwinding.
  try {
    return picktune::run_menu();
  } catch (const std::exception& failure) {
    ::signal(SIGINT, SIG_DFL);
    std::fprintf(stderr, "picktune: %s\n", failure.what());
  } catch (...) {
    ::signal(SIGINT, SIG_DFL);
    std::fprintf(stderr, "picktune: an unexpected failure ended the menu\n");
  }
  return 1;
}
