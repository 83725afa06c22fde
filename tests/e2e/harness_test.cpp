// SPDX-License-Identifier: MIT
// The end-to-end harness itself, against small shell programs whose output is
// known byte for byte.
#include "e2e/harness.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <string>

namespace picktune::e2e {
namespace {

// Runs short `/bin/sh -c` scripts, built by shell(), on a PtySession and compares what the session
// reports: screen, cursor, exit status, environment or terminal modes. Scripts that must stay
// alive while they are inspected block in `read x` until a carriage return is typed; others run to
// their end first. A wait has to come before the comparisons, because the screen getters show only
// output that has already been read.
SessionOptions shell(const std::string& script) {
  SessionOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(PtySession, ReadsTextAndColoursBackAsPcColours) {
  // PC red (4) is ANSI 1, PC bright blue (9) ANSI 4 with bold, PC light cyan
  // (11) ANSI 96, PC 0 on 7 is ANSI 30 on 47.
  PtySession s(
      shell("printf '\\033[31mred\\033[0m \\033[1;34mblue\\033[0m \\033[96mcyan\\033[0m "
            "\\033[30;47minv\\033[0m\\n'; read x"));
  ASSERT_TRUE(s.wait_for_text(1, "inv"));

  EXPECT_EQ(s.row_text(1), "red blue cyan inv");
  EXPECT_EQ(s.row_text(1, true).size(), 80u);
  // One digit per column: "red" is 444, the blank after it the default 7, "blue" 9999, "cyan" BBBB
  // and "inv" 000. The background differs only under "inv", at columns 15 to 17.
  EXPECT_EQ(s.foreground_picture(1).substr(0, 18), "444799997BBBB70007");
  EXPECT_EQ(s.background_picture(1).substr(0, 18), "000000000000007770");
  EXPECT_TRUE(s.cell(1, 5).bold);
  EXPECT_EQ(s.cell(1, 1).foreground, 4);
  EXPECT_EQ(s.cursor().row, 2);
  EXPECT_EQ(s.cursor().col, 1);

  s.type("\r");
  const auto status = s.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

TEST(PtySession, BoxCharactersReadBackAsCodePage437) {
  // The octal escapes are UTF-8 bytes: \342\225\222 is E2 95 92, which is U+2552 and reads back as
  // D5 in code page 437.
  PtySession s(
      shell("printf '\\342\\225\\222\\342\\225\\220\\342\\225\\225\\n"
            "\\342\\224\\202 \\303\\251\\n\\342\\225\\230\\342\\225\\233'"));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.row_text(1), "\u2552\u2550\u2555");
  EXPECT_EQ(s.row_cp437(1), "\xD5\xCD\xB8");
  EXPECT_EQ(s.row_cp437(2), "\xB3 \x82");
  EXPECT_EQ(s.row_cp437(3), "\xD4\xBE");
  EXPECT_EQ(s.cell(2, 3).chars, U"\u00e9");
}

TEST(PtySession, FollowsCursorPositionVisibilityShapeAndScreens) {
  // The text starts at column 7 and is two characters long, so the cursor rests at column 9. `ESC
  // [ 4 q` selects a steady underline, hence no blinking.
  PtySession s(
      shell("printf '\\033[?1049h\\033[5;7H\\033[?25l\\033[4 q\\007ok'; read x; "
            "printf '\\033[?1049l\\033[?25h'"));
  ASSERT_TRUE(s.wait_for_text(5, "ok"));
  const CursorState c = s.cursor();
  EXPECT_EQ(c.row, 5);
  EXPECT_EQ(c.col, 9);
  EXPECT_FALSE(c.visible);
  EXPECT_EQ(c.shape, CursorShape::Underline);
  EXPECT_FALSE(c.blinking);
  EXPECT_TRUE(s.alternate_screen());
  EXPECT_EQ(s.bells(), 1);

  s.type("\r");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_FALSE(s.alternate_screen());
  EXPECT_TRUE(s.cursor().visible);
  // The text was written on the alternate screen, so row 5 of the main screen is still blank.
  EXPECT_EQ(s.row_text(5), "");
}

TEST(PtySession, ReportsExitCodesAndSignals) {
  PtySession exits(shell("exit 3"));
  const auto code = exits.wait_exit();
  ASSERT_TRUE(code);
  EXPECT_TRUE(code->exited);
  EXPECT_EQ(code->code, 3);

  // `exec` puts sleep in the shell's own process, so the signal sent to that pid ends sleep
  // itself.
  PtySession sleeper(shell("printf up; exec sleep 30"));
  ASSERT_TRUE(sleeper.wait_for_text(1, "up"));
  EXPECT_FALSE(sleeper.wait_exit(milliseconds(50)));  // still running
  sleeper.send_signal(SIGTERM);
  const auto killed = sleeper.wait_exit();
  ASSERT_TRUE(killed);
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->signal, SIGTERM);
}

TEST(PtySession, EndsOnKeysOnlyWithStatusZero) {
  struct Case {
    const char* script;
    bool ends_well;
    // Part of the expected failure message; the empty string is found in any message, so the good
    // case checks only the result.
    const char* said;
  } cases[] = {
      {"read x", true, ""},
      {"read x; exit 3", false, "ended with status 3"},
      {"read x; kill -TERM $$", false, "ended by signal 15"},
      {"exec sleep 30", false, "still runs"},
  };
  for (const Case& c : cases) {
    PtySession s(shell(c.script));
    const ::testing::AssertionResult ended = s.ends_on("\r", milliseconds(300));
    EXPECT_EQ(static_cast<bool>(ended), c.ends_well) << c.script;
    EXPECT_NE(std::string(ended.message()).find(c.said), std::string::npos)
        << c.script << ": " << ended.message();
  }
}

TEST(PtySession, RunsWithTheChosenEnvironmentAndFolder) {
  ScratchDir dir;
  dir.write_file("SONG.MID", "MThd");
  // `${HOME-unset}` prints "unset" only when HOME is absent, not when it is empty. The format ends
  // without a newline, so the name from `ls` continues row 1.
  SessionOptions options = shell(
      "printf '%s|%s|%s|%s|' \"$TERM\" \"$EXTRA\" \"${HOME-unset}\" \"$LC_ALL\"; ls; "
      "stty size");
  options.term = "linux";
  options.set_env = {{"EXTRA", "x y"}};
  options.unset_env = {"HOME"};
  options.working_dir = dir.path();

  PtySession s(options);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.row_text(1), "linux|x y|unset|C.UTF-8|SONG.MID");
  EXPECT_EQ(s.row_text(2), "25 80");
}

TEST(PtySession, ComparesTerminalModesInTheFormOfSttyG) {
  // The harness's form matches what stty itself prints for the same modes.
  PtySession plain(shell("stty -g"));
  ASSERT_TRUE(plain.wait_exit());
  // Joining the rows restores the line because it holds no blanks that trimming could drop.
  EXPECT_EQ(plain.row_text(1) + plain.row_text(2), plain.initial_stty());  // wraps at 80

  // A program that leaves raw mode behind is caught after it has ended...
  PtySession careless(shell("stty raw -echo"));
  ASSERT_TRUE(careless.wait_exit());
  EXPECT_NE(careless.current_stty(), careless.initial_stty());

  // ...and one that restores what it found is not.
  PtySession careful(shell("old=$(stty -g); stty raw -echo; stty \"$old\""));
  ASSERT_TRUE(careful.wait_exit());
  EXPECT_EQ(careful.current_stty(), careful.initial_stty());
}

TEST(PtySession, AFailedWaitShowsTheScreen) {
  PtySession s(shell("printf 'hello there'; read x"));
  ASSERT_TRUE(s.wait_for_text("hello"));
  const ::testing::AssertionResult result = s.wait_for_text("never", milliseconds(30));
  EXPECT_FALSE(result);
  // The dump puts the row number and a bar before each row's text.
  EXPECT_NE(std::string(result.message()).find(" 1|hello there"), std::string::npos)
      << result.message();
}

TEST(PtySession, AProgramThatCannotStartThrows) {
  SessionOptions options;
  options.argv = {"/nonexistent/picktune"};
  // Braces are needed: `PtySession(options);` would declare a variable named options instead of
  // constructing a session from it.
  EXPECT_THROW(PtySession{options}, std::runtime_error);
}

}  // namespace
}  // namespace picktune::e2e
