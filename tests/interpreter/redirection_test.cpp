// SPDX-License-Identifier: MIT
// The interpreter's output redirection on a shared folder: whatever stands
// under the name (a link, a FIFO, a device, a folder), nothing outside the
// folder is written, nothing blocks, and a listing that cannot be written in
// full leaves no file to be read as one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "interpreter/folder_fixture.h"
#include "support/small_tmpfs.h"

namespace picktune {
namespace {

using test::dos_lines;
using test::read_file;
using test::run_interpreter;
using test::snapshot;
using test::TempFolder;
namespace fs = std::filesystem;

constexpr const char* kListCommand = "DIR *.MID/O:N>DIRLIST.TXT";
constexpr int kDeadlineMs = 5000;

// Content, size and modification time of a file, to show that
// it is exactly as it was.
std::string fingerprint(const fs::path& file) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0) return "missing";
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : read_file(file)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return std::to_string(hash) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// Hidden entries a redirection left behind in `folder`.
std::vector<std::string> hidden_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with('.')) {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

// A listing of the two songs AIR and BLUES: 5 heading, 2 file, 2 summary lines.
void expect_listing_of_two_songs(const std::string& text, const std::string& what) {
  const std::vector<std::string> lines = dos_lines(text);
  ASSERT_EQ(lines.size(), 9u) << what << "\n" << text;
  EXPECT_EQ(lines[1], " Volume in drive C has no label") << what;
  EXPECT_TRUE(lines[5].starts_with("AIR      MID ")) << what;
  EXPECT_TRUE(lines[6].starts_with("BLUES    MID ")) << what;
  EXPECT_TRUE(lines[8].ends_with(" bytes free")) << what;
}

enum class Inside {
  Listing,         // DIRLIST.TXT is now a regular file holding the new listing
  OldThenListing,  // ... holding what the file held, then the listing (>>)
  AsItWas,         // the folder is exactly as before
};

TEST(Redirection, NeverWritesThroughWhatStandsUnderTheName) {
  TempFolder outside;
  const fs::path precious = outside.write_text("precious.txt", "root's own\r\n");
  const std::string old_content = "old listing\r\n";
  const struct {
    const char* what;
    std::function<void(const fs::path& name)> make;  // makes DIRLIST.TXT
    const char* command;
    Inside inside;
    const char* output;  // what DIR prints
  } cases[] = {
      {"symlink to a file outside",
       [&](const fs::path& name) { fs::create_symlink(precious, name); }, kListCommand,
       Inside::Listing, ""},
      {"dangling symlink",
       [&](const fs::path& name) { fs::create_symlink(outside.path() / "created.txt", name); },
       kListCommand, Inside::Listing, ""},
      {"hard link", [&](const fs::path& name) { fs::create_hard_link(precious, name); },
       kListCommand, Inside::Listing, ""},
      {"hard link, appended to",
       [&](const fs::path& name) { fs::create_hard_link(precious, name); },
       "DIR *.MID/O:N>>DIRLIST.TXT", Inside::OldThenListing, ""},
      {"symlink, appended to", [&](const fs::path& name) { fs::create_symlink(precious, name); },
       "DIR *.MID/O:N>>DIRLIST.TXT", Inside::Listing, ""},
      {"directory",
       [&](const fs::path& name) {
         fs::create_directory(name);
         std::ofstream(name / "kept.txt") << "kept";
       },
       kListCommand, Inside::AsItWas, "File creation error - DIRLIST.TXT is a folder\r\n"},
      {"FIFO", [&](const fs::path& name) { ASSERT_EQ(mkfifo(name.c_str(), 0644), 0); },
       kListCommand, Inside::Listing, ""},
      {"symlink to /dev/zero", [&](const fs::path& name) { fs::create_symlink("/dev/zero", name); },
       kListCommand, Inside::Listing, ""},
      {"regular file", [&](const fs::path& name) { std::ofstream(name) << old_content; },
       kListCommand, Inside::Listing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.write("AIR.MID", 10);
    folder.write("BLUES.MID", 20);
    const fs::path name = folder.path() / "DIRLIST.TXT";
    c.make(name);
    const std::string outside_before = fingerprint(precious);
    const std::string precious_content = read_file(precious);
    const auto before = snapshot(folder.path());

    const test::ProgramRun run = run_interpreter(folder.path(), c.command, {}, kDeadlineMs);
    ASSERT_TRUE(run.finished) << "the interpreter still ran after " << kDeadlineMs << " ms";
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.status, c.output[0] == '\0' ? 0 : 1);

    // Outside the folder: nothing written, nothing created.
    EXPECT_EQ(fingerprint(precious), outside_before);
    EXPECT_FALSE(fs::exists(outside.path() / "created.txt"));
    // Inside: the name replaced by a regular file, or nothing changed.
    switch (c.inside) {
      case Inside::Listing:
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        expect_listing_of_two_songs(read_file(name), c.what);
        break;
      case Inside::OldThenListing: {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        const std::string text = read_file(name);
        ASSERT_TRUE(text.starts_with(precious_content)) << text;
        expect_listing_of_two_songs(text.substr(precious_content.size()), c.what);
        break;
      }
      case Inside::AsItWas:
        EXPECT_EQ(snapshot(folder.path()), before);
        EXPECT_EQ(read_file(name / "kept.txt"), "kept");
        break;
    }
    EXPECT_EQ(hidden_entries(folder.path()), std::vector<std::string>{});
  }
}

TEST(Redirection, ReplacedFileKeepsItsPermissionsAndANewOneGetsTheUsualOnes) {
  TempFolder folder;
  const fs::path name = folder.path() / "DIRLIST.TXT";
  std::ofstream(name) << "old";
  fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(run_interpreter(folder.path(), kListCommand).status, 0);
  EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::remove(name);
  const mode_t mask = umask(022);
  ASSERT_EQ(run_interpreter(folder.path(), kListCommand).status, 0);
  umask(mask);
  EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST(Redirection, FullDiskSaysSoAndLeavesNeitherACutNorAStaleListing) {
  TempFolder folder;
  // 8 KB: a page for the stale listing, a few KB for a listing of 300 songs
  // that needs about 18.
  test::SmallTmpfs disk(folder.path() / "disk", 8192);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
  disk.add_empty_songs(300);
  std::ofstream(disk.path() / "DIRLIST.TXT", std::ios::binary)
      << "\r\n Volume in drive C has no label\r\n\r\n\r\n\r\nAIR      MID\r\n\r\n\r\n";

  const test::ProgramRun run = run_interpreter(disk.path(), kListCommand, {}, kDeadlineMs);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.output, "Insufficient disk space\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(disk.path() / "DIRLIST.TXT")));
  EXPECT_EQ(hidden_entries(disk.path()), std::vector<std::string>{});

  // An append that cannot be finished keeps the file as it was.
  std::ofstream(disk.path() / "LOG.TXT") << "kept\r\n";
  const test::ProgramRun append = run_interpreter(disk.path(), "DIR>>LOG.TXT");
  EXPECT_EQ(append.output, "Insufficient disk space\r\n");
  EXPECT_EQ(read_file(disk.path() / "LOG.TXT"), "kept\r\n");
  EXPECT_EQ(hidden_entries(disk.path()), std::vector<std::string>{});
}

TEST(Redirection, ReadOnlyFolderSaysWhyTheListingCannotBeWritten) {
  TempFolder folder;
  folder.write("AIR.MID");
  fs::path songs = folder.path();
  std::string expected =
      "File creation error - DIRLIST.TXT: no write permission in this folder\r\n";
  test::SmallTmpfs disk(folder.path() / "disk", 65536);
  if (geteuid() == 0) {
    // Root writes into any folder it may not write to, but not into a
    // read-only file system.
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    std::ofstream(disk.path() / "AIR.MID");
    ASSERT_TRUE(disk.make_read_only());
    songs = disk.path();
    expected = "File creation error - DIRLIST.TXT: this folder is read-only\r\n";
  } else {
    fs::permissions(songs, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const auto before = snapshot(songs);
  const test::ProgramRun run = run_interpreter(songs, kListCommand);
  fs::permissions(folder.path(), fs::perms::owner_all);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(snapshot(songs), before);
}

// Starts `command /C text` in `folder` with its output to /dev/null; its pid.
pid_t start_interpreter(const fs::path& folder, const std::string& text) {
  const std::string interpreter = test::interpreter_path();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    execl(interpreter.c_str(), interpreter.c_str(), "/C", text.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(Redirection, AListingKilledAnywhereLeavesNoFileBehind) {
  // 20,000 songs: a listing of 1.3 MB, written over some milliseconds.
  TempFolder folder;
  for (int song = 0; song < 20000; ++song) {
    folder.write("song number " + std::to_string(100000 + song) + ".mid");
  }
  const auto names_but_songs = [&] {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
      if (!entry.path().filename().string().starts_with("song number ")) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  };
  // One whole listing shows how long one takes here; the kills land at
  // random points within it.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run_interpreter(folder.path(), kListCommand).status, 0);
  const auto whole_us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
  fs::remove(folder.path() / "DIRLIST.TXT");
  std::mt19937 random(20270102);
  std::uniform_int_distribution<long> kill_at_us(0, whole_us);
  int killed = 0;
  for (int pass = 0; pass < 60; ++pass) {
    const pid_t pid = start_interpreter(folder.path(), kListCommand);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(kill_at_us(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    killed += WIFSIGNALED(status) ? 1 : 0;
    // Nothing, or the whole listing (in place before the kill, or done
    // before it): never a hidden file, never a part.
    const std::vector<std::string> left = names_but_songs();
    if (left.empty()) continue;
    EXPECT_EQ(left, std::vector<std::string>{"DIRLIST.TXT"}) << "pass " << pass;
    EXPECT_EQ(dos_lines(read_file(folder.path() / "DIRLIST.TXT")).size(), 20007u)
        << "pass " << pass;
    fs::remove(folder.path() / "DIRLIST.TXT");
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace picktune
