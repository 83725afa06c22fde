// SPDX-License-Identifier: MIT
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/text_screen.h"
#include "platform/terminal_display.h"
#include "system/raw_input.h"
#include "virtual_terminal.h"

namespace picktune {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

// A pseudo-terminal pair; a child runs with the slave as its controlling
// terminal and standard input, output and error, while the test reads the
// master and keeps a slave descriptor to look at the terminal's settings.
class PtySession {
 public:
  PtySession(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    ::tcgetattr(slave_, &original_);
  }
  ~PtySession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(slave_);
  }

  // Runs `body` in a child process; the child ends with its result as exit
  // status unless `body` ends it otherwise.
  void start(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      const rlimit no_core{0, 0};  // the signal endings need no core files
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(slave_, 2);
      ::close(master_);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_CTYPE");
      ::_exit(body());
    }
  }

  // Reads the child's output until `done` holds for all output so far;
  // false at the deadline.
  bool read_until(const std::function<bool(const std::string&)>& done,
                  std::chrono::milliseconds deadline = kDeadline) {
    const auto end = Clock::now() + deadline;
    while (!done(output_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  bool read_until_contains(const std::string& text) {
    return read_until([&](const std::string& out) { return out.find(text) != std::string::npos; });
  }

  // Waits for the child to end, reading its output meanwhile; its wait
  // status, or -1 at the deadline.
  int wait() {
    const auto end = Clock::now() + kDeadline;
    int status = -1;
    bool ended = false;
    while (Clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      const bool readable = ::poll(&p, 1, ended ? 0 : 20) > 0 && (p.revents & POLLIN);
      if (readable) {
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
      } else if (ended) {
        return status;
      }
      if (!ended && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended = true;
        pid_ = -1;
      }
    }
    return -1;
  }

  void send_signal(int signal_number) const { ::kill(pid_, signal_number); }
  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  termios settings() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  const termios& original() const { return original_; }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios original_{};
  std::string output_;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// The top of the menu and the status line, painted through the text screen.
void paint_menu_top(TextScreen& screen) {
  screen.SetScreenMode(0, 0, 0);
  screen.SetColours(2, 0);
  screen.ClearScreen();
  screen.MoveCursor(1, 25);
  screen.PrintText("\xd5" + std::string(31, '\xcd') + "\xb8", Ending::LineEnd);
  screen.MoveCursor(25, 1);
  screen.SetColours(0, 7);
  screen.PrintText("Play\"        .MID\"");
  screen.MoveCursor(25, 6);
}

// Blocks until the test types a key.
void wait_for_key(const Terminal& terminal) {
  char key = 0;
  (void)!::read(terminal.input_fd(), &key, 1);
}

enum class WayOut { Destructor, Exit, Sigterm, Sighup, Sigquit, Sigsegv };

TEST(Terminal, EveryWayOutGivesTheTerminalBackAsItWasFound) {
  struct Case {
    const char* name;
    WayOut way;
    int signal_number;  // 0: ends with exit status 7
  } cases[] = {
      {"destructor", WayOut::Destructor, 0}, {"exit", WayOut::Exit, 0},
      {"SIGTERM", WayOut::Sigterm, SIGTERM}, {"SIGHUP", WayOut::Sighup, SIGHUP},
      {"SIGQUIT", WayOut::Sigquit, SIGQUIT}, {"SIGSEGV", WayOut::Sigsegv, SIGSEGV},
  };
  for (const Case& c : cases) {
    PtySession pty(25, 80);
    pty.start([&] {
      Terminal::Opened opened = Terminal::open();
      if (!opened.terminal) return 2;
      TerminalDisplay display(*opened.terminal);
      TextScreen screen;
      paint_menu_top(screen);
      screen.ShowCursor(CursorShape::Insert);
      display.present(screen);
      wait_for_key(*opened.terminal);
      switch (c.way) {
        case WayOut::Destructor:
          opened.terminal.reset();
          return 7;
        case WayOut::Exit:
          (void)opened.terminal.release();
          std::exit(7);
        default:
          ::raise(c.signal_number);
          return 3;
      }
    });
    ASSERT_TRUE(pty.read_until_contains("Play")) << c.name;
    // While the program runs the terminal is raw: no echo, no line editing,
    // no signals from keys.
    const termios running = pty.settings();
    EXPECT_EQ(running.c_lflag & (ECHO | ICANON | ISIG), 0u) << c.name;
    pty.type("k");
    const int status = pty.wait();
    if (c.signal_number != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << c.name;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << c.name;
    }
    EXPECT_TRUE(same_settings(pty.settings(), pty.original())) << c.name;
    // Colours off, the cursor at the start of row 25 (it stood right of its
    // start) with the row erased, the cursor shown in the terminal's own
    // shape (Se), keypad transmit mode off, main screen.
    const std::string& out = pty.output();
    const std::size_t tail =
        out.rfind("\x1b(B\x1b[m\x1b[25;1H\x1b[K\x1b[?12l\x1b[?25h\x1b[2 q\x1b[?1l\x1b>\x1b[?1049l");
    EXPECT_NE(tail, std::string::npos) << c.name;
    EXPECT_GT(tail, out.rfind("Play")) << c.name;
  }
}

TEST(Terminal, SmallTerminalAsksToBeEnlargedAndRepaintsWhenItIs) {
  PtySession pty(20, 70);
  pty.start([] {
    Terminal::Opened opened = Terminal::open();
    if (!opened.terminal) return 2;
    Terminal& terminal = *opened.terminal;
    TerminalDisplay display(terminal);
    TextScreen screen;
    paint_menu_top(screen);
    display.present(screen);
    // The resize signal itself interrupts the wait (EINTR); the descriptor
    // then tells.
    pollfd p{terminal.resize_fd(), POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, 10000);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) return 4;
    display.handle_resize();
    wait_for_key(terminal);
    return 0;
  });
  ASSERT_TRUE(
      pty.read_until_contains("picktune needs 80 x 25; this terminal is 70 x 20 - enlarge it"));
  EXPECT_EQ(pty.output().find("Play"), std::string::npos);
  const std::size_t before = pty.output().size();
  pty.resize(25, 80);
  // The resize signal again, now and then: ThreadSanitizer's run-time can
  // lose one that reaches a forked child, which no real resize would repeat.
  bool repainted = false;
  for (int attempt = 0; attempt < 20 && !repainted; ++attempt) {
    repainted = pty.read_until(
        [&](const std::string& out) { return out.find("Play", before) != std::string::npos; },
        std::chrono::milliseconds(500));
    if (!repainted) pty.send_signal(SIGWINCH);
  }
  ASSERT_TRUE(repainted);
  test::VirtualTerminal vt(25, 80);
  vt.feed(pty.output().substr(before));
  EXPECT_EQ(vt.cell(1, 25).ch, U'\u2552');
  EXPECT_EQ(vt.cell(1, 26).ch, U'\u2550');
  EXPECT_EQ(vt.cell(1, 26).fg, 2);
  EXPECT_EQ(vt.cell(25, 1).ch, U'P');
  EXPECT_EQ(vt.cell(25, 1).bg, 7);
  EXPECT_EQ(vt.cell(24, 1).bg, 0);
  pty.type("k");
  const int status = pty.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalDisplay, WritesOnlyWhatChangedAndRepaintsWhenToldTo) {
  PtySession pty(25, 80);
  pty.start([] {
    Terminal::Opened opened = Terminal::open();
    if (!opened.terminal) return 2;
    Terminal& terminal = *opened.terminal;
    TerminalDisplay display(terminal);
    TextScreen screen;
    paint_menu_top(screen);
    display.present(screen);
    terminal.write_all("<A>");
    display.present(screen);  // nothing changed
    terminal.write_all("<B>");
    screen.PrintText("x");  // one cell
    display.present(screen);
    terminal.write_all("<C>");
    display.handle_resize();  // repaints the last frame in full
    terminal.write_all("<D>");
    return 0;
  });
  ASSERT_TRUE(pty.read_until_contains("<D>"));
  const std::string& out = pty.output();
  auto between = [&](const char* from, const char* to) {
    const std::size_t start = out.find(from) + 3;
    return out.substr(start, out.find(to) - start);
  };
  EXPECT_EQ(between("<A>", "<B>"), "");
  const std::string one_cell = between("<B>", "<C>");
  EXPECT_NE(one_cell.find('x'), std::string::npos);
  EXPECT_LT(one_cell.size(), 20u);
  EXPECT_NE(between("<C>", "<D>").find("\x1b[H\x1b[2J"), std::string::npos);
  const int status = pty.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// While a command runs, the screen it starts on and a frame that only moves
// or hides the cursor wait one frame interval for a replacement; the
// command's output, and every frame after the command, go out at once.
TEST(TerminalDisplay, WhileACommandRunsOnlyFramesWithItsOutputGoOutAtOnce) {
  PtySession pty(25, 80);
  pty.start([] {
    Terminal::Opened opened = Terminal::open();
    if (!opened.terminal) return 2;
    Terminal& terminal = *opened.terminal;
    // Held long enough that no wait of this test runs into it.
    constexpr std::chrono::milliseconds kHold{400};
    TerminalDisplay display(terminal, kHold);
    TextScreen screen;
    paint_menu_top(screen);
    screen.ShowCursor(CursorShape::Normal);
    display.present(screen);
    terminal.write_all("<A>");
    display.set_command_running(true);
    screen.PrintText("m");  // left by the program for the command: held
    display.present(screen);
    terminal.write_all("<B>");
    screen.PrintText("o");  // the command's output
    display.present(screen);
    terminal.write_all("<C>");
    screen.HideCursor();  // the command ends: held, then replaced
    display.present(screen);
    display.set_command_running(false);
    terminal.write_all("<D>");
    screen.PrintText("k");
    screen.ShowCursor(CursorShape::Normal);
    display.present(screen);
    terminal.write_all("<E>");
    display.set_command_running(true);
    screen.PrintText("s");  // nothing replaces it: sent when its time is up
    display.present(screen);
    terminal.write_all("<F>");
    std::this_thread::sleep_for(kHold * 2);
    terminal.write_all("<G>");
    display.set_command_running(false);
    return 0;
  });
  ASSERT_TRUE(pty.read_until_contains("<G>"));
  const std::string& out = pty.output();
  auto between = [&](const char* from, const char* to) {
    const std::size_t start = out.find(from) + 3;
    return out.substr(start, out.find(to) - start);
  };
  EXPECT_EQ(between("<A>", "<B>"), "");
  EXPECT_NE(between("<B>", "<C>").find("mo"), std::string::npos);
  EXPECT_EQ(between("<C>", "<D>"), "");
  EXPECT_EQ(between("<D>", "<E>"), "k");  // the cursor was never hidden
  EXPECT_EQ(between("<E>", "<F>"), "");
  EXPECT_EQ(between("<F>", "<G>"), "s");
  const int status = pty.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The first frame of a command is rendered while it is held, and the frame
// that replaces it goes out after it with only what it changes: the
// terminal shows the replacement, its cursor too, and the held screen's
// text is written once. A replacement that changes much is rendered alone.
TEST(TerminalDisplay, AHeldFirstFrameGoesOutWithWhatItsReplacementChanges) {
  PtySession pty(25, 80);
  pty.start([] {
    Terminal::Opened opened = Terminal::open();
    if (!opened.terminal) return 2;
    Terminal& terminal = *opened.terminal;
    TerminalDisplay display(terminal, std::chrono::milliseconds(400));
    TextScreen screen;
    terminal.write_all("<A>");
    display.set_command_running(true);
    screen.MoveCursor(2, 1);
    screen.PrintText("held top line");
    screen.ShowCursor(CursorShape::Normal);
    display.present(screen);  // held, and rendered meanwhile
    display.set_command_running(false);
    screen.HideCursor();
    screen.MoveCursor(6, 1);
    screen.PrintText("QUESTION? ");
    screen.ShowCursor(CursorShape::Normal);
    display.present(screen);
    terminal.write_all("<B>");
    display.set_command_running(true);
    screen.ClearScreen();
    screen.MoveCursor(1, 1);
    screen.PrintText("unseen");
    display.present(screen);  // held, then replaced by a screen of its own
    display.set_command_running(false);
    for (int row = 1; row <= 20; ++row) {
      screen.MoveCursor(row, 1);
      screen.PrintText("all new row text all new row text all new row text");
    }
    display.present(screen);
    terminal.write_all("<C>");
    return 0;
  });
  ASSERT_TRUE(pty.read_until_contains("<C>"));
  const std::string& out = pty.output();
  const std::size_t a = out.find("<A>") + 3;
  const std::size_t b = out.find("<B>");
  const std::string first = out.substr(a, b - a);
  test::VirtualTerminal vt(25, 80);
  vt.feed(first);
  auto row_text = [&vt](int row, int cols) {
    std::u32string text;
    for (int col = 1; col <= cols; ++col)
      text += vt.cell(row, col).ch == 0 ? U' ' : vt.cell(row, col).ch;
    return text;
  };
  EXPECT_EQ(row_text(2, 13), U"held top line");
  EXPECT_EQ(row_text(6, 10), U"QUESTION? ");
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(vt.cursor_row(), 6);
  EXPECT_EQ(vt.cursor_col(), 11);
  EXPECT_EQ(first.find("held top line"), first.rfind("held top line"));
  const std::string second = out.substr(b, out.find("<C>") - b);
  EXPECT_EQ(second.find("unseen"), std::string::npos);
  const int status = pty.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Terminal, SuspendGivesTheTerminalBackAndResumeTakesItAgain) {
  PtySession pty(25, 80);
  pty.start([] {
    Terminal::Opened opened = Terminal::open();
    if (!opened.terminal) return 2;
    Terminal& terminal = *opened.terminal;
    TerminalDisplay display(terminal);
    TextScreen screen;
    paint_menu_top(screen);
    display.present(screen);
    terminal.suspend();
    terminal.write_all("<S>");
    char key = 0;
    (void)!::read(terminal.input_fd(), &key, 1);
    terminal.resume();
    display.present(screen);  // unchanged, yet painted in full
    terminal.write_all("<R>");
    wait_for_key(terminal);
    return 0;
  });
  ASSERT_TRUE(pty.read_until_contains("<S>"));
  EXPECT_TRUE(same_settings(pty.settings(), pty.original()));
  EXPECT_NE(pty.output().find("\x1b[?1049l"), std::string::npos);
  pty.type("\n");
  ASSERT_TRUE(pty.read_until_contains("<R>"));
  EXPECT_EQ(pty.settings().c_lflag & (ECHO | ICANON | ISIG), 0u);
  const std::string& out = pty.output();
  const std::string resumed = out.substr(out.find("<S>"));
  EXPECT_NE(resumed.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(resumed.find("Play"), std::string::npos);
  pty.type("k");
  const int status = pty.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Terminal, WithoutAnyTerminalOpenGivesOneLineToReport) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal, so /dev/tty cannot be opened
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    Terminal::Opened opened = Terminal::open();
    const std::string error = opened.terminal ? "opened" : opened.error;
    (void)!::write(report[1], error.data(), error.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string error;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
  ::close(report[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(error.rfind("picktune: ", 0), 0u) << error;
  EXPECT_NE(error.find("/dev/tty"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// The fixed capabilities the renderer tests use are what terminfo says.
TEST(Terminal, TerminfoCapabilitiesMatchTheFixedOnes) {
  std::string error;
  const std::optional<Caps> xterm = caps_from_terminfo("xterm-256color", true, error);
  ASSERT_TRUE(xterm.has_value()) << error;
  const Caps fixed = Caps::xterm_256color();
  EXPECT_EQ(xterm->cup, fixed.cup);
  EXPECT_EQ(xterm->sgr0, fixed.sgr0);
  EXPECT_EQ(xterm->civis, fixed.civis);
  EXPECT_EQ(xterm->cnorm, fixed.cnorm);
  EXPECT_EQ(xterm->smcup, fixed.smcup);
  EXPECT_EQ(xterm->rmcup, fixed.rmcup);
  EXPECT_EQ(xterm->clear, fixed.clear);
  EXPECT_EQ(xterm->hpa, fixed.hpa);
  EXPECT_EQ(xterm->ech, fixed.ech);
  EXPECT_EQ(xterm->colors, 256);
  EXPECT_TRUE(xterm->bce && xterm->xenl && xterm->rep);
  EXPECT_EQ(xterm->cursor_style, CursorStyle::Decscusr);
  EXPECT_EQ(xterm->smkx, fixed.smkx);
  EXPECT_EQ(xterm->rmkx, fixed.rmkx);
  EXPECT_EQ(cursor_shape_bytes(*xterm, CursorShape::Insert),
            cursor_shape_bytes(fixed, CursorShape::Insert));
  EXPECT_EQ(cursor_shape_reset(*xterm), fixed.se);
  // Entries without Ss get no cursor shapes at all.
  for (const char* term : {"rxvt-unicode-256color", "screen"}) {
    const std::optional<Caps> plain = caps_from_terminfo(term, true, error);
    ASSERT_TRUE(plain.has_value()) << term;
    EXPECT_EQ(plain->cursor_style, CursorStyle::None) << term;
    EXPECT_EQ(cursor_shape_bytes(*plain, CursorShape::Insert), "") << term;
  }

  const std::optional<Caps> console = caps_from_terminfo("linux", false, error);
  ASSERT_TRUE(console.has_value()) << error;
  EXPECT_EQ(console->colors, 8);
  EXPECT_EQ(console->civis, Caps::linux_console().civis);
  EXPECT_EQ(console->cnorm, Caps::linux_console().cnorm);
  EXPECT_EQ(console->cursor_style, CursorStyle::LinuxConsole);
  EXPECT_TRUE(console->smcup.empty());
  EXPECT_FALSE(console->utf8);

  // A terminal that cannot place the cursor is refused with a reason; an
  // unknown one is taken for a plain ANSI terminal.
  error.clear();
  EXPECT_FALSE(caps_from_terminfo("dumb", true, error).has_value());
  EXPECT_NE(error.find("TERM=dumb"), std::string::npos) << error;
  const std::optional<Caps> unknown = caps_from_terminfo("no-such-terminal-type", true, error);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->cup, Caps{}.cup);
}

TEST(Terminal, TypeaheadIsTakenBackAsTyped) {
  struct Case {
    const char* modes;
    tcflag_t iflag;
    std::string waiting;
    std::string typed;
  } cases[] = {
      {"ICRNL (a shell's modes)", ICRNL, "1\nq\n", "1\rq\r"},
      {"ICRNL and INLCR", ICRNL | INLCR, "a\nb\r", "a\rb\n"},
      {"no translation", 0, "a\nb\r", "a\nb\r"},
      {"IGNCR: Enter was dropped, LF is Ctrl-J", IGNCR | ICRNL, "a\n", "a\n"},
      {"INLCR alone: a CR may be either", INLCR, "a\r", "a\r"},
  };
  for (const Case& c : cases) {
    termios modes{};
    modes.c_iflag = c.iflag;
    EXPECT_EQ(input_as_typed(c.waiting, modes), c.typed) << c.modes;
  }
}

TEST(Terminal, LocaleDecidesWhetherGlyphsGoOutAsUtf8) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {"", "", "en_US.UTF-8", true},
      {"", "", "de_DE.utf8", true},
      {"C", "", "en_US.UTF-8", false},
      {"", "en_GB.ISO-8859-1", "C.UTF-8", false},
      {"", "", "", false},
      {"POSIX", "", "", false},
  };
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.lc_all, 1);
    ::setenv("LC_CTYPE", c.lc_ctype, 1);
    ::setenv("LANG", c.lang, 1);
    EXPECT_EQ(locale_is_utf8(), c.utf8) << c.lc_all << "|" << c.lc_ctype << "|" << c.lang;
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i]) {
      ::setenv(names[i], saved[i].c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace picktune

namespace picktune {
namespace {

// The request to enlarge on narrow terminals: wrapped at blanks, the sizes
// whole.
TEST(TerminalDisplay, TheRequestToEnlargeWrapsAtBlanksAndKeepsTheSizesWhole) {
  const struct Case {
    TerminalSize size;
    std::vector<std::string> lines;
  } cases[] = {
      {{20, 70}, {"picktune needs 80 x 25; this terminal is 70 x 20 - enlarge it"}},
      {{20, 40}, {"picktune needs 80 x 25; this terminal is", "40 x 20 - enlarge it"}},
      {{10, 20}, {"picktune needs", "80 x 25; this", "terminal is 20 x 10", "- enlarge it"}},
      {{2, 20}, {"picktune needs", "80 x 25; this"}},
      // Narrower than a word: the word is cut.
      {{5, 6}, {"picktu", "needs", "80 x 2", "this", "termin"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalDisplay::too_small_lines(c.size), c.lines)
        << c.size.cols << " x " << c.size.rows;
  }
}

}  // namespace
}  // namespace picktune
