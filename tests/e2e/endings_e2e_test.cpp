// SPDX-License-Identifier: MIT
// How picktune ends where the ending is easy to get wrong: quitting at the
// page question and with Q on a terminal that ignores the alternate screen,
// and a start that cannot get a thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/menu_session.h"

namespace picktune::e2e {
namespace {

constexpr std::string_view kShell = "SHELL>";

bool in_request_field(const PtySession& menu) {
  return menu.cursor().row == 25 && menu.cursor().col == 6 && menu.cursor().visible;
}

// The orderly endings on GNU screen with its default settings (TERM=screen,
// the alternate screen switch ignored) and on tmux with alternate-screen
// off: the screen is blanked as it is after Q, and the shell's next line is
// row 1, a row of its own with nothing of the menu left on the screen.
TEST(EndingsE2E, QuittingAtThePageQuestionOrWithQLeavesTheShellABlankScreen) {
  struct Case {
    const char* name;
    const char* term;
    const char* answer;   // at the page question
    const char* request;  // at the request field, when the answer shows a page
  } cases[] = {
      {"Return at the page question", "screen", "\r", nullptr},
      {"0 at the page question", "screen", "0\r", nullptr},
      {"0 at the page question, tmux", "tmux-256color", "0\r", nullptr},
      {"Q at the request field", "screen", "1\r", "q\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir folder;
    SessionOptions options = menu_in(folder, c.term);
    options.alternate_screen = false;
    options.argv = {"/bin/sh", "-c",
                    "'" + build_path("picktune") + "'; printf '" + std::string(kShell) + "'"};
    PtySession menu(options);
    ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
    menu.type(c.answer);
    if (c.request != nullptr) {
      ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
      menu.type(c.request);
    }
    const auto status = menu.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    ASSERT_TRUE(menu.wait_for_text(kShell));
    EXPECT_EQ(menu.screen_text(), std::string(kShell) + std::string(24, '\n')) << menu.dump();
    EXPECT_EQ(menu.cursor().row, 1);
    EXPECT_EQ(menu.cursor().col, static_cast<int>(kShell.size()) + 1);
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(menu.background_picture(row), std::string(80, '0')) << "row " << row;
    }
  }
}

// A user id of this test process alone (above the ids of real users): the
// process limit counts every process of the user, so no other test may run
// as it.
int limited_user() { return 1000000 + static_cast<int>(::getpid()); }

// A system with no thread left for the menu: its user may have two
// processes, so the listing command starts (and ends) but only one of the
// menu's threads does. The one line names what could not be started, and
// the terminal is given back as it was found.
TEST(EndingsE2E, AStartWithoutAThreadSaysWhichThreadCouldNotStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own";
  ScratchDir folder;
  ASSERT_EQ(::chown(folder.path().c_str(), limited_user(), limited_user()), 0);
  SessionOptions options = menu_in(folder);
  const std::string id = std::to_string(limited_user());
  options.argv = {"setpriv",
                  "--reuid=" + id,
                  "--regid=" + id,
                  "--clear-groups",
                  "--",
                  "prlimit",
                  "--nproc=2",
                  "--",
                  build_path("picktune")};
  PtySession menu(options);
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status) << menu.dump();
  EXPECT_EQ(status->code, 1);
  // The line, wrapped at the terminal's width.
  const std::string line = menu.row_text(1, true) + menu.row_text(2);
  EXPECT_TRUE(line.starts_with("picktune: cannot start the thread that ")) << menu.dump();
  EXPECT_NE(line.find(": Resource temporarily unavailable (the system has no thread or memory"),
            std::string::npos)
      << menu.dump();
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
  EXPECT_FALSE(menu.alternate_screen());
}

}  // namespace
}  // namespace picktune::e2e
