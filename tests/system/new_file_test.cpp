// SPDX-License-Identifier: MIT
// New files on real folders, in both ways of holding them while they are
// written: what stands under the name, what is left after a commit, a
// discard, a stop signal and a kill at a known point.
#include "system/new_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "system/write_all.h"

namespace picktune {
namespace {

namespace fs = std::filesystem;

// Exercises NewFile on real temporary folders by comparing listings, contents and permissions
// around a create, a write and a commit or discard. Each test puts something under a name in a
// Folder, which deletes itself and its contents at the end of its scope, and then checks what the
// name holds and that no stray file remains. Endings by signal run in a forked child through
// in_child, so the parent survives to inspect the folder.
class Folder {
 public:
  Folder() {
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real path.
    std::string pattern = (fs::temp_directory_path() / "picktune-new-file-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  ~Folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// Follows symbolic links; a file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr Naming kNamings[] = {Naming::UnnamedWherePossible, Naming::Hidden};

const char* naming_text(Naming naming) {
  return naming == Naming::Hidden ? "hidden" : "unnamed where possible";
}

// Runs each kind of occupant under both naming modes and compares three listings: before create,
// while the file is open, and after commit.
TEST(NewFile, TakesTheNameOnlyWhenCommittedAndReplacesWhatStoodThereAsAName) {
  const struct {
    const char* what;
    std::function<void(const Folder& folder)> make;  // makes OUT.TXT (or not)
  } cases[] = {
      {"nothing", [](const Folder&) {}},
      {"regular file", [](const Folder& f) { std::ofstream(f / "OUT.TXT") << "old"; }},
      {"symlink to a file beside",
       [](const Folder& f) { fs::create_symlink("keep", f / "OUT.TXT"); }},
      {"dangling symlink", [](const Folder& f) { fs::create_symlink("made", f / "OUT.TXT"); }},
      {"hard link", [](const Folder& f) { fs::create_hard_link(f / "keep", f / "OUT.TXT"); }},
      {"FIFO", [](const Folder& f) { ASSERT_EQ(::mkfifo((f / "OUT.TXT").c_str(), 0644), 0); }},
  };
  for (const Naming naming : kNamings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(naming_text(naming)) + ", " + c.what);
      Folder folder;
      // Target of the symlink and hard link cases, so its text shows at the end whether the write
      // went through a link. It must exist before `make` runs, because a hard link needs an
      // existing file.
      std::ofstream(folder / "keep") << "kept";
      c.make(folder);
      const std::vector<std::string> before = folder.names();

      NewFile file;
      ASSERT_EQ(file.create((folder / "OUT.TXT").string(), Replaces::AnythingButAFolder, naming),
                0);
      ASSERT_TRUE(write_all(file.fd(), "new content"));
      // While it is written, the name holds what it held; an unnamed file
      // shows nowhere, a hidden one beside the name.
      EXPECT_EQ(file.unnamed(), naming == Naming::UnnamedWherePossible);
      std::vector<std::string> during = folder.names();
      if (naming == Naming::Hidden) {
        // The prefix \".OUT.TXT.\" has 9 characters, so a length of 15 leaves 6 for the suffix.
        const auto hidden = std::find_if(during.begin(), during.end(), [](const std::string& n) {
          return n.starts_with(".OUT.TXT.") && n.size() == 15;
        });
        ASSERT_NE(hidden, during.end());
        // Taking out the one expected extra leaves a sorted list that must match the earlier one
        // exactly, so a second stray file would fail here.
        during.erase(hidden);
      }
      EXPECT_EQ(during, before);

      ASSERT_EQ(file.commit(), 0);
      // symlink_status does not follow links, so a symlink left under the name fails even when it
      // leads to a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "OUT.TXT")));
      EXPECT_EQ(read_text(folder / "OUT.TXT"), "new content");
      EXPECT_EQ(read_text(folder / "keep"), "kept");
      // Target of the dangling symlink; it would exist if the new file had been created through
      // the link.
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "made")));
      // Only the \"nothing\" case gains a name. It is sorted again because OUT.TXT belongs before
      // keep, capitals coming first in byte order.
      std::vector<std::string> after = before;
      if (std::find(after.begin(), after.end(), "OUT.TXT") == after.end()) {
        after.push_back("OUT.TXT");
        std::sort(after.begin(), after.end());
      }
      EXPECT_EQ(folder.names(), after);
    }
  }
}

TEST(NewFile, ARegularFileKeepsItsPermissionsAndANewOneGetsTheUsualOnes) {
  for (const Naming naming : kNamings) {
    SCOPED_TRACE(naming_text(naming));
    Folder folder;
    const fs::path name = folder / "OUT.TXT";
    std::ofstream(name) << "old";
    // Mode 0600 differs from the 0644 a common umask of 022 gives, so kept permissions can be told
    // from fresh ones.
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
    NewFile replacing;
    ASSERT_EQ(replacing.create(name.string(), Replaces::OnlyARegularFile, naming), 0);
    ASSERT_EQ(replacing.commit(), 0);
    EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::remove(name);
    const mode_t mask = ::umask(027);
    NewFile fresh;
    // The result is stored and checked only after the old mask is back: the mask belongs to the
    // whole process, and a failing ASSERT here would leave the test with 027 still set.
    const int created = fresh.create(name.string(), Replaces::OnlyARegularFile, naming);
    ::umask(mask);
    ASSERT_EQ(created, 0);
    ASSERT_EQ(fresh.commit(), 0);
    // 0666 with the bits of 027 cleared is 0640: read and write for the owner, read for the group,
    // nothing for others.
    EXPECT_EQ(fs::status(name).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
}

TEST(NewFile, WhatOnlyARegularFileMayStandUnderIsRefusedAndLeftAsItIs) {
  Folder folder;
  std::ofstream(folder / "keep") << "kept";
  fs::create_symlink("keep", folder / "LINK");
  fs::create_symlink("/dev/tty", folder / "TTY");
  ASSERT_EQ(::mkfifo((folder / "FIFO").c_str(), 0644), 0);
  fs::create_directory(folder / "FOLDER");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is never copied into, so the path stays
  // null-terminated.
  std::strncpy(address.sun_path, (folder / "SOCKET").c_str(), sizeof address.sun_path - 1);
  // Binding is what makes the SOCKET entry. Closing the descriptor later does not remove it, so
  // the listings still match.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    const char* name;
    Replaces replaces;
    int error;
    NameHolds holds;
  } cases[] = {
      {"LINK", Replaces::OnlyARegularFile, EEXIST, NameHolds::SymbolicLink},
      {"TTY", Replaces::OnlyARegularFile, EEXIST, NameHolds::SymbolicLink},
      {"FIFO", Replaces::OnlyARegularFile, EEXIST, NameHolds::Fifo},
      {"SOCKET", Replaces::OnlyARegularFile, EEXIST, NameHolds::Socket},
      {"FOLDER", Replaces::OnlyARegularFile, EISDIR, NameHolds::Folder},
      {"FOLDER", Replaces::AnythingButAFolder, EISDIR, NameHolds::Folder},
      {"", Replaces::AnythingButAFolder, EISDIR, NameHolds::Folder},
  };
  const std::vector<std::string> before = folder.names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewFile file;
    // An empty name makes the path the folder itself with a trailing slash, which must be refused
    // as a folder.
    EXPECT_EQ(file.create((folder / c.name).string(), c.replaces), c.error);
    EXPECT_EQ(file.holds(), c.holds);
    EXPECT_EQ(file.fd(), -1);
    // After a refused create there is no open file, so commit must report that and leave the name
    // alone.
    EXPECT_EQ(file.commit(), EBADF);
  }
  ::close(sock);
  EXPECT_EQ(folder.names(), before);
  EXPECT_EQ(read_text(folder / "keep"), "kept");
  // Words for the one-line refusals.
  EXPECT_STREQ(name_holds_words(NameHolds::SymbolicLink), "a symbolic link");
  EXPECT_STREQ(name_holds_words(name_holds("/dev/null")), "a device");
}

TEST(NewFile, ADiscardedOrForgottenFileLeavesTheNameAsItWas) {
  for (const Naming naming : kNamings) {
    SCOPED_TRACE(naming_text(naming));
    Folder folder;
    std::ofstream(folder / "OUT.TXT") << "old";
    {
      NewFile file;
      ASSERT_EQ(file.create((folder / "OUT.TXT").string(), Replaces::OnlyARegularFile, naming), 0);
      ASSERT_TRUE(write_all(file.fd(), "never seen"));
      file.discard();
      EXPECT_EQ(file.fd(), -1);
      // Neither committed nor discarded: its destructor at the end of the block has to clean up,
      // which is why the checks come after the block.
      NewFile forgotten;
      ASSERT_EQ(forgotten.create((folder / "OUT.TXT").string(), Replaces::OnlyARegularFile, naming),
                0);
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"OUT.TXT"});
    EXPECT_EQ(read_text(folder / "OUT.TXT"), "old");
  }
}

// Runs `body` in a child process in `folder`; how the child ended.
int in_child(const Folder& folder, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child moves into the folder so that `body` can use bare names. It leaves through _exit,
    // so it never returns into the test runner's code or runs its exit handlers.
    if (::chdir((folder / ".").c_str()) != 0) ::_exit(126);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw wait status, to be decoded with the WIF macros; exit code 2, for example,
  // arrives as 512.
  return status;
}

// Each child writes part of a file and signals itself before any commit; the parent then expects
// the old file alone, unchanged.
TEST(NewFile, AProgramEndedWhileItWritesLeavesNothingBehind) {
  const struct {
    const char* what;
    Naming naming;
    int signal_number;
  } cases[] = {
      // An unnamed file goes with the process, however it ends.
      {"unnamed, SIGKILL", Naming::UnnamedWherePossible, SIGKILL},
      // A hidden one is removed by the stop signals whose action is the default.
      {"hidden, SIGTERM", Naming::Hidden, SIGTERM},
      {"hidden, SIGINT", Naming::Hidden, SIGINT},
      {"hidden, SIGHUP", Naming::Hidden, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    std::ofstream(folder / "OUT.TXT") << "old";
    // The child resets the signal first, because an ignored disposition is inherited through fork
    // and the signal would then not end it. Exit codes 1, 2 and 3 tell a failed create, a failed
    // write and a survived signal apart.
    const int status = in_child(folder, [&] {
      ::signal(c.signal_number, SIG_DFL);
      NewFile file;
      if (file.create("OUT.TXT", Replaces::AnythingButAFolder, c.naming) != 0) ::_exit(1);
      if (!write_all(file.fd(), std::string(100000, 'x'))) ::_exit(2);
      ::raise(c.signal_number);
      ::_exit(3);
    });
    // The child must die of the signal itself: cleaning up and then calling exit would fail this
    // check.
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"OUT.TXT"});
    EXPECT_EQ(read_text(folder / "OUT.TXT"), "old");
  }
  // A signal the program handles itself stays its own: the file is then
  // removed on the program's own way out.
  Folder folder;
  const int status = in_child(folder, [] {
    ::signal(SIGTERM, SIG_IGN);
    int code = 0;
    {
      // The inner block makes the destructor run before _exit, which would skip it.
      NewFile file;
      if (file.create("OUT.TXT", Replaces::AnythingButAFolder, Naming::Hidden) != 0) ::_exit(1);
      ::raise(SIGTERM);
      struct sigaction action {};
      ::sigaction(SIGTERM, nullptr, &action);
      // The sigaction call above only reads the disposition, its new action being null. Code 4
      // means that create replaced the program's own choice to ignore the signal.
      code = action.sa_handler == SIG_IGN ? 0 : 4;
    }
    ::_exit(code);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // No OUT.TXT was placed here and nothing was committed, so the folder must be empty.
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace picktune
