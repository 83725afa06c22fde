// SPDX-License-Identifier: MIT
// The real picktune, interpreter and all, in a folder where DIRLIST.TXT is
// not what the menu left there: a link to a file outside, a device, a FIFO;
// and in a folder where the listing cannot be written at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "e2e/harness.h"
#include "e2e/menu_session.h"
#include "support/small_tmpfs.h"

namespace picktune::e2e {
namespace {

namespace fs = std::filesystem;

// Reads raw bytes up to the end of the file. One that cannot be opened gives an empty string, not
// an error, so compare only files known to exist.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ListingFileE2E, WhateverStandsUnderTheNameAPassReplacesItAndTouchesNothingOutside) {
  ScratchDir outside;
  const fs::path precious = outside.write_file("precious.txt", "not a listing\r\n\x1a\xff");
  const struct {
    const char* what;
    std::function<void(const fs::path& name)> make;
  } cases[] = {
      {"symlink to a file outside",
       [&](const fs::path& name) { fs::create_symlink(precious, name); }},
      {"symlink to /dev/zero", [](const fs::path& name) { fs::create_symlink("/dev/zero", name); }},
      {"FIFO", [](const fs::path& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir folder;
    for (const char* name : {"AIR.MID", "BLUES.MID", "CANON.MID"}) folder.write_file(name, "MThd");
    c.make(folder.path() / "DIRLIST.TXT");
    const std::string before = bytes_of(precious);
    struct stat before_info {};
    ASSERT_EQ(::stat(precious.c_str(), &before_info), 0);

    PtySession menu(menu_in(folder));
    ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
    menu.type("1\r");
    ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 3 "));
    ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return s.cursor().row == 25; },
                              "the cursor in the request field"));
    ASSERT_TRUE(menu.ends_on("q\r"));

    EXPECT_EQ(bytes_of(precious), before);
    struct stat after_info {};
    ASSERT_EQ(::stat(precious.c_str(), &after_info), 0);
    EXPECT_EQ(after_info.st_mtim.tv_nsec, before_info.st_mtim.tv_nsec);
    EXPECT_EQ(after_info.st_mtim.tv_sec, before_info.st_mtim.tv_sec);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    // The pass deleted its own listing, the link with it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "DIRLIST.TXT")));
  }
}

// The fatal report of a listing that is not there, and its key wait.
const std::regex kReportForLine320(
    "File not found in line 320 of module PICKTUNE at address [0-9A-F]{4}:[0-9A-F]{4}\n"
    " *Hit any key to return to system");

TEST(ListingFileE2E, FullDiskSaysSoAndEndsWithTheReportInPlaceOfAWrongCount) {
  ScratchDir folder;
  // Declared after folder, whose subfolder it uses, and so destroyed before it.
  test::SmallTmpfs disk(folder.path() / "disk", 8192);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  disk.add_empty_songs(300);
  SessionOptions options = menu_in(folder);
  // The menu starts inside the small disk, not in the folder that menu_in chose.
  options.working_dir = disk.path();
  PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text("Hit any key to return to system"));
  // Taken before the key is typed, because that key ends the program and its screen.
  const std::string screen = menu.screen_text();
  EXPECT_NE(screen.find("Insufficient disk space"), std::string::npos) << screen;
  EXPECT_TRUE(std::regex_search(screen, kReportForLine320)) << screen;
  EXPECT_EQ(screen.find("# of Songs on Disk"), std::string::npos) << screen;
  menu.type("x");
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 53);
  EXPECT_FALSE(fs::exists(disk.path() / "DIRLIST.TXT"));
}

TEST(ListingFileE2E, ReadOnlyFolderSaysWhyThenReportsTheMissingListing) {
  ScratchDir folder;
  test::SmallTmpfs disk(folder.path() / "disk", 65536);
  fs::path songs = folder.path();
  std::string reason = "no write permission in this folder";
  if (::geteuid() == 0) {
    // Root writes into any folder, but not into a read-only file system.
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    // The song has to be there before the file system turns read-only.
    std::ofstream(disk.path() / "AIR.MID") << "MThd";
    ASSERT_TRUE(disk.make_read_only());
    songs = disk.path();
    reason = "this folder is read-only";
  } else {
    folder.write_file("AIR.MID", "MThd");
    // Replaces the whole mode: listing and entering stay allowed, writing does not, so the song
    // above must be written first.
    fs::permissions(songs, fs::perms::owner_read | fs::perms::owner_exec);
  }
  SessionOptions options = menu_in(folder);
  options.working_dir = songs;
  PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text("Hit any key to return to system"));
  // Without write permission the entries of the folder could not be deleted at the end. For root
  // this touches only the outer folder, not the read-only disk.
  fs::permissions(folder.path(), fs::perms::owner_all);
  const std::string screen = menu.screen_text();
  // reason holds the text for the branch taken above, so root and an ordinary user each check
  // their own message.
  EXPECT_NE(screen.find("File creation error - DIRLIST.TXT: " + reason), std::string::npos)
      << screen;
  EXPECT_TRUE(std::regex_search(screen, kReportForLine320)) << screen;
  menu.type("x");
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 53);
}

}  // namespace
}  // namespace picktune::e2e
