// SPDX-License-Identifier: MIT
// The terminal's life around the real picktune: where the shell goes on after
// each ending on a terminal without an alternate screen, keypad transmit
// mode, cursor shapes only where terminfo names them, standard input or
// output redirected alone, and suspend and resume under a job-control shell.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "e2e/harness.h"
#include "e2e/menu_session.h"

namespace picktune::e2e {
namespace {

constexpr std::string_view kKeyWait = "Hit any key to return to system";
constexpr std::string_view kShell = "SHELL>";

bool in_request_field(const PtySession& menu) {
  return menu.cursor().row == 25 && menu.cursor().col == 6 && menu.cursor().visible;
}

// The row on which `text` stands, 0 when it is nowhere.
int row_of(const PtySession& s, std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    if (s.row_text(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

// Sends SIGTSTP to the shell's job `job` until it stands stopped and the
// shell has gone on to print STOPPED-SHELL. Now and then a stop here is
// followed at once by a continue from elsewhere, and the program takes the
// terminal back; a user would press the key again, and so does this.
::testing::AssertionResult stop_job(PtySession& session, pid_t job) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (::kill(-job, SIGTSTP) != 0) return ::testing::AssertionFailure() << "kill failed";
    const bool stopped = session.wait_for(
        [job](const PtySession& s) {
          return process_state(job) == 'T' &&
                 s.screen_text().find("STOPPED-SHELL") != std::string::npos;
        },
        "the job stopped", std::chrono::milliseconds(300));
    if (stopped) {
      session.pump(std::chrono::milliseconds(100));
      if (process_state(job) == 'T') return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "the job never stayed stopped\n" << session.dump();
}

// picktune started by a shell that prints kShell when picktune has ended.
SessionOptions menu_then_shell(const ScratchDir& folder, std::string term) {
  SessionOptions options = menu_in(folder, std::move(term));
  options.argv = {"/bin/sh", "-c",
                  "'" + build_path("picktune") + "'; printf '" + std::string(kShell) + "'"};
  return options;
}

// After every ending on GNU screen with its default settings (the alternate
// screen switch ignored), the shell's next output starts at column 1 of the
// row where the program's last screen left the cursor, in the terminal's own
// colours: row 1 of the blank screen after the quit request, the row below
// the key-wait text after a break or a fatal error. A break or fatal report
// on row 25 scrolls the whole screen, as the PC's console does: the report on
// row 24, the key-wait text below it on row 25.
TEST(TerminalLifecycleE2E, EveryEndingLeavesTheShellAFreshLineOnGnuScreen) {
  enum class Ending { Quit, BreakAtRequest, BreakAtQuestion, Fatal };
  struct Case {
    const char* name;
    Ending ending;
  } cases[] = {
      {"quit", Ending::Quit},
      {"Ctrl-C at the request field", Ending::BreakAtRequest},
      {"Ctrl-C at the page question", Ending::BreakAtQuestion},
      {"fatal error", Ending::Fatal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir folder;
    SessionOptions options = menu_then_shell(folder, "screen");
    options.alternate_screen = false;
    if (c.ending == Ending::Fatal) {
      options.unset_env = {"PICKTUNE_PRINTER"};
      options.set_env = {{"COMSPEC", (folder.path() / "no-such-interpreter").string()}};
    }
    PtySession menu(options);
    int key_wait_row = 0;
    switch (c.ending) {
      case Ending::Quit:
        ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
        menu.type("1\r");
        ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
        menu.type("q\r");
        break;
      case Ending::BreakAtRequest:
        ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
        menu.type("1\r");
        ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
        menu.type("abc\x03");
        ASSERT_TRUE(menu.wait_for_text(25, kKeyWait));
        EXPECT_EQ(menu.row_text(24).substr(0, 18), "Play\"abc*Break*ID\"");
        EXPECT_EQ(menu.row_text(23), "");
        key_wait_row = 25;
        break;
      case Ending::BreakAtQuestion:
        ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
        menu.type("12\x03");
        ASSERT_TRUE(menu.wait_for_text(7, kKeyWait));
        EXPECT_EQ(menu.row_text(6), std::string(kQuestion) + "12*Break*");
        key_wait_row = 7;
        break;
      case Ending::Fatal:
        ASSERT_TRUE(menu.wait_for_text(kKeyWait));
        key_wait_row = row_of(menu, kKeyWait);
        EXPECT_NE(menu.row_text(key_wait_row - 1).find("Illegal function call in line 310"),
                  std::string::npos)
            << menu.dump();
        break;
    }
    if (key_wait_row != 0) menu.type("k");
    ASSERT_TRUE(menu.wait_exit());
    ASSERT_TRUE(menu.wait_for_text(kShell));
    const int shell_row = row_of(menu, kShell);
    // A line of its own, from column 1.
    EXPECT_EQ(menu.row_text(shell_row), kShell) << menu.dump();
    EXPECT_EQ(menu.cursor().row, shell_row);
    EXPECT_EQ(menu.cursor().col, static_cast<int>(kShell.size()) + 1);
    const ScreenCell first = menu.cell(shell_row, 1);
    EXPECT_FALSE(first.reverse || first.bold || first.blink);
    EXPECT_EQ(first.foreground, 7);
    EXPECT_EQ(first.background, 0);
    if (key_wait_row == 0) {
      EXPECT_EQ(shell_row, 1);
      EXPECT_EQ(menu.screen_text(), std::string(kShell) + std::string(24, '\n'));
    } else {
      // The key wait's line break: the shell's line is the next one, and the
      // key-wait text stands alone on its row.
      const int wait_row = row_of(menu, kKeyWait);
      if (c.ending == Ending::Fatal) {
        // After a fatal ending the report is repeated on standard error once
        // the terminal is given back: that line first, then the shell's.
        EXPECT_EQ(row_of(menu, "picktune: Illegal function call in line 310"), wait_row + 1)
            << menu.dump();
        EXPECT_GT(shell_row, wait_row + 1) << menu.dump();
      } else {
        EXPECT_EQ(shell_row, wait_row + 1) << menu.dump();
      }
      EXPECT_EQ(menu.row_text(wait_row), kKeyWait);
      if (key_wait_row == 25) {
        EXPECT_EQ(wait_row, 24);  // scrolled up by the line break after the key
      }
    }
  }
}

// With the alternate screen the same break at the request field shows the
// report above the key-wait text.
TEST(TerminalLifecycleE2E, BreakAtTheRequestFieldShowsTheReportAboveTheKeyWait) {
  ScratchDir folder;
  PtySession menu(menu_in(folder));
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
  ASSERT_TRUE(menu.wait_for_text(2, "Good"));
  menu.type("\x03");
  ASSERT_TRUE(menu.wait_for_text(25, kKeyWait));
  EXPECT_EQ(menu.row_text(24).substr(0, 18), "Play\"*Break* .MID\"");
  // The whole screen moved up one row: the greeting is on row 1 now.
  EXPECT_NE(menu.row_text(1).find("Good"), std::string::npos) << menu.dump();
  EXPECT_TRUE(menu.ends_on("k"));
}

// Keypad transmit mode (terminfo's smkx) is on while picktune runs and off
// (rmkx) after every ending, also when the ending is a signal.
TEST(TerminalLifecycleE2E, KeypadTransmitModeIsOnWhileRunningAndOffAtEveryEnding) {
  constexpr std::string_view kSmkx = "\x1b[?1h\x1b=";  // both terminals' smkx
  constexpr std::string_view kRmkx = "\x1b[?1l\x1b>";
  for (const char* term : {"st-256color", "xterm-256color"}) {
    for (const char* ending : {"quit", "break", "SIGTERM", "SIGHUP"}) {
      SCOPED_TRACE(std::string(term) + ", " + ending);
      ScratchDir folder;
      PtySession menu(menu_in(folder, term));
      ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
      const std::size_t on = menu.output().find(kSmkx);
      ASSERT_NE(on, std::string::npos);
      EXPECT_LT(on, menu.output().find("WHICH PAGE"));
      const std::string e = ending;
      if (e == "quit") {
        menu.type("\r");
      } else if (e == "break") {
        menu.type("\x03");
        ASSERT_TRUE(menu.wait_for_text(kKeyWait));
        menu.type("k");
      } else {
        menu.send_signal(e == "SIGTERM" ? SIGTERM : SIGHUP);
      }
      ASSERT_TRUE(menu.wait_exit());
      const std::string& out = menu.output();
      const std::size_t off = out.rfind(kRmkx);
      ASSERT_NE(off, std::string::npos);
      EXPECT_GT(off, out.rfind(kSmkx));
      EXPECT_GT(off, out.rfind("WHICH PAGE"));
      EXPECT_FALSE(menu.alternate_screen());
    }
  }
}

// Cursor shapes only where terminfo names them: rxvt-unicode's entry has no
// Ss, so no shape is ever sent; xterm's has Ss and Se, and Se comes last.
TEST(TerminalLifecycleE2E, CursorShapesOnlyWhereTerminfoNamesThem) {
  const std::regex any_shape("\x1b\\[[0-9]* q|\x1b\\[\\?[0-9]+c");
  struct Case {
    const char* term;
    bool shapes;
  } cases[] = {{"rxvt-unicode-256color", false}, {"xterm-256color", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    ScratchDir folder;
    PtySession menu(menu_in(folder, c.term));
    ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
    menu.type("1\r");
    ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
    menu.type("ab");
    menu.type("\x1b[2~");  // Insert: the insert shape
    ASSERT_TRUE(menu.wait_for_text(25, "Play\"ab"));
    // Keys already waiting are taken before the next frame: the second
    // Insert waits until the first one's shape has been shown.
    if (c.shapes) {
      ASSERT_TRUE(menu.wait_for(
          [](const PtySession& shown) {
            return shown.output().find("\x1b[1 q") != std::string::npos;
          },
          "the insert shape"));
    }
    menu.type("\x1b[2~");
    menu.type("\x03");
    ASSERT_TRUE(menu.wait_for_text(kKeyWait));
    menu.type("k");
    ASSERT_TRUE(menu.wait_exit());
    const std::string& out = menu.output();
    if (!c.shapes) {
      EXPECT_FALSE(std::regex_search(out, any_shape));
    } else {
      EXPECT_NE(out.find("\x1b[1 q"), std::string::npos);  // the insert shape was shown
      const std::size_t reset = out.rfind("\x1b[2 q");     // Se
      ASSERT_NE(reset, std::string::npos);
      EXPECT_GT(reset, out.rfind("\x1b[3 q"));
      EXPECT_GT(reset, out.rfind("\x1b[1 q"));
    }
  }
}

// Standard input or standard output alone redirected: the menu runs on the
// controlling terminal all the same, in raw mode, and the terminal is given
// back as it was found.
TEST(TerminalLifecycleE2E, StandardInputOrOutputAloneRedirectedStillRunsTheMenu) {
  for (const char* redirect : {"</dev/null", ">out.txt"}) {
    SCOPED_TRACE(redirect);
    ScratchDir folder;
    SessionOptions options = menu_in(folder);
    options.argv = {"/bin/sh", "-c",
                    "exec '" + build_path("picktune") + "' " + std::string(redirect)};
    PtySession menu(options);
    ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
    EXPECT_EQ(menu.current_termios().c_lflag & (ICANON | ECHO), 0u);
    menu.type("1\r");
    ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 0"));
    ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
    ASSERT_TRUE(menu.ends_on("q\r"));
    EXPECT_EQ(menu.current_stty(), menu.initial_stty());
    EXPECT_FALSE(menu.alternate_screen());
  }
}

// Standard input redirected: a fatal report still goes into the screen (the
// output is the console), but without the key wait (the input is not).
TEST(TerminalLifecycleE2E, RedirectedInputGetsTheReportOnTheScreenWithoutAKeyWait) {
  ScratchDir folder;
  SessionOptions options = menu_in(folder);
  options.alternate_screen = false;
  options.argv = {"/bin/sh", "-c", "exec '" + build_path("picktune") + "' </dev/null"};
  options.unset_env = {"PICKTUNE_PRINTER"};
  options.set_env = {{"COMSPEC", (folder.path() / "no-such-interpreter").string()}};
  PtySession menu(options);
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 5);
  EXPECT_NE(menu.screen_text().find("Illegal function call in line 310"), std::string::npos)
      << menu.dump();
  EXPECT_EQ(menu.screen_text().find(kKeyWait), std::string::npos);
}

// SIGTSTP under a job-control shell: picktune gives the terminal back as it
// found it and stops; after `fg` (SIGCONT) it takes the terminal again and
// repaints the whole screen from its model, and goes on answering keys.
TEST(TerminalLifecycleE2E, SuspendGivesTheTerminalBackAndResumeRepaintsEverything) {
  ScratchDir folder;
  SessionOptions options = menu_in(folder, "screen");
  options.alternate_screen = false;  // so the shell's lines stay until repainted
  options.argv = {"/bin/bash", "-c",
                  "set -m; '" + build_path("picktune") +
                      "'; echo STOPPED-SHELL; read -r line; fg; echo ENDED-SHELL"};
  PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  const pid_t job = menu.foreground_group();
  ASSERT_GT(job, 0);
  ASSERT_TRUE(stop_job(menu, job));
  // The modes read back as the user's own while picktune is stopped.
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
  const std::string& out = menu.output();
  EXPECT_NE(out.find("\x1b[?1l\x1b>", out.rfind("WHICH PAGE")), std::string::npos);  // rmkx
  menu.type("\n");  // the shell's read; then fg
  ASSERT_TRUE(menu.wait_for(
      [](const PtySession& s) {
        return s.row_text(6, true).find(kQuestion) != std::string::npos &&
               s.screen_text().find("STOPPED-SHELL") == std::string::npos &&
               s.row_text(5).find("Song   |") != std::string::npos;
      },
      "the whole screen repainted"));
  EXPECT_EQ(menu.current_termios().c_lflag & (ICANON | ECHO), 0u);
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 0"));
  ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
  menu.type("q\r");
  ASSERT_TRUE(menu.wait_for_text("ENDED-SHELL"));
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
}

}  // namespace
}  // namespace picktune::e2e

namespace picktune::e2e {
namespace {

// The player's and the interpreter's own key waits take raw input too: a
// stop gives the terminal back as it was found.
TEST(TerminalLifecycleE2E, PlayerAndInterpreterKeyWaitsGiveTheTerminalBackWhenStopped) {
  struct Case {
    const char* name;
    std::string command;
    const char* waiting;  // shown once the key wait has begun
  } cases[] = {
      {"player", "'" + build_path("libexec/picktune/play") + "' NOSUCH.mid", "Press any key"},
      {"interpreter", "'" + build_path("libexec/picktune/command") + "' /C NOSUCHCMD",
       "Bad command or file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir folder;
    SessionOptions options;
    options.working_dir = folder.path();
    options.argv = {"/bin/bash", "-c",
                    "set -m; " + c.command + "; echo STOPPED-SHELL; read -r line"};
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_text(c.waiting));
    ASSERT_TRUE(session.wait_for(
        [](const PtySession& s) { return (s.current_termios().c_lflag & ICANON) == 0; },
        "raw input"));
    ASSERT_TRUE(stop_job(session, session.foreground_group()));
    EXPECT_EQ(session.current_stty(), session.initial_stty());
  }
}

}  // namespace
}  // namespace picktune::e2e
