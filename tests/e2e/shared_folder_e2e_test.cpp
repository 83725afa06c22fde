// SPDX-License-Identifier: MIT
// Two real menus, interpreter and all, showing one song folder at the same
// time: one's delete command never takes away the listing the other has just
// had written and not yet opened.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "e2e/menu_session.h"

namespace picktune::e2e {
namespace {

// The fatal report's tail, on a menu that ended with one.
constexpr std::string_view kReport = "of module PICKTUNE";

bool at_question(const PtySession& menu) {
  return menu.cursor().row == 6 && menu.row_text(6) + " " == kQuestion;
}

bool at_request(const PtySession& menu) {
  return menu.cursor().row == 25 && menu.cursor().col == 6 &&
         menu.row_text(3).starts_with("# of Songs on Disk 3");
}

// Waits until `menu` is where `ready` says, or has ended with a report.
::testing::AssertionResult reaches(PtySession& menu, bool (*ready)(const PtySession&),
                                   std::string_view what) {
  const auto result = menu.wait_for(
      [&](const PtySession& s) {
        return ready(s) || s.screen_text().find(kReport) != std::string::npos;
      },
      what);
  if (!result) return result;
  if (menu.screen_text().find(kReport) != std::string::npos) {
    return ::testing::AssertionFailure() << "the menu ended with a report:\n" << menu.dump();
  }
  return ::testing::AssertionSuccess();
}

TEST(SharedFolderE2E, TwoMenusCyclingInOneFolderBothGoOn) {
  ScratchDir folder;
  for (const char* name : {"AIR.MID", "BLUES.MID", "CANON.MID"}) folder.write_file(name, "MThd");
  PtySession first(menu_in(folder));
  PtySession second(menu_in(folder));
  ASSERT_TRUE(reaches(first, at_question, "the first menu's page question"));
  ASSERT_TRUE(reaches(second, at_question, "the second menu's page question"));
  // Half a pass apart: while one reads its listing and deletes it, the other
  // starts its next pass and has its listing written.
  first.type("1\r");
  ASSERT_TRUE(reaches(first, at_request, "the first menu's request field"));
  constexpr int kPasses = 300;
  for (int pass = 0; pass < kPasses; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    first.type("\r");
    second.type("1\r");
    ASSERT_TRUE(reaches(first, at_question, "the first menu's page question"));
    ASSERT_TRUE(reaches(second, at_request, "the second menu's request field"));
    first.type("1\r");
    second.type("\r");
    ASSERT_TRUE(reaches(first, at_request, "the first menu's request field"));
    ASSERT_TRUE(reaches(second, at_question, "the second menu's page question"));
  }
  first.type("q\r");
  second.type("\r");
  for (PtySession* menu : {&first, &second}) {
    const auto status = menu->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
  }
}

}  // namespace
}  // namespace picktune::e2e
