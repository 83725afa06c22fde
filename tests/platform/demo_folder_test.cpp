// SPDX-License-Identifier: MIT
#include "platform/demo_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace picktune {
namespace {

namespace fs = std::filesystem;

// A scratch folder with a songs folder to copy from; XDG_DATA_HOME points
// into it while the test runs.
struct DemoScratch {
  fs::path root;
  fs::path source;
  std::string saved_xdg;
  bool had_xdg = false;

  // Leaves the data folder uncreated, so that the code under test has to make it and choose its
  // permissions.
  DemoScratch() {
    // mkdtemp replaces the six X's inside this string, which then holds the real path.
    std::string pattern = (fs::temp_directory_path() / "picktune-demo-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    source = root / "installed";
    // This subfolder serves twice: as an entry the copy must skip and, being empty, as a source
    // without songs.
    fs::create_directories(source / "not a song");
    write(source / "ODE.MID", "MThd ode");
    write(source / "canon in d.mid", "MThd canon");
    // Read-only permissions differ from those of a newly written file, so the test can tell that
    // the copy kept them.
    fs::permissions(source / "ODE.MID", fs::perms::owner_read | fs::perms::group_read);
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) {
      // The flag tells an unset variable from an empty one, and the value is copied because setenv
      // may invalidate the pointer from getenv.
      had_xdg = true;
      saved_xdg = xdg;
    }
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  }
  ~DemoScratch() {
    if (had_xdg) {
      ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  static void write(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST(DemoFolder, CopiesTheSongsOnceIntoAPrivateDataFolder) {
  DemoScratch scratch;
  std::string error;
  const auto folder = prepare_demo_folder(scratch.source.string(), error);
  ASSERT_TRUE(folder) << error;
  const fs::path songs = scratch.root / "data/picktune/songs";
  EXPECT_EQ(*folder, songs.string());
  EXPECT_EQ(DemoScratch::read(songs / "ODE.MID"), "MThd ode");
  EXPECT_EQ(DemoScratch::read(songs / "canon in d.mid"), "MThd canon");
  EXPECT_FALSE(fs::exists(songs / "not a song")) << "only regular files are songs";
  EXPECT_EQ(fs::status(songs / "ODE.MID").permissions(),
            fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(fs::status(scratch.root / "data").permissions(), fs::perms::owner_all);
  std::size_t entries = 0;
  // Counts what lies beside the songs folder in data/picktune; the songs folder itself is the one
  // entry.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(songs.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no staging folder is left";

  // The copy is the user's: it is taken as it is from then on.
  fs::remove(songs / "ODE.MID");
  // A second call gives the same path but does not bring back the removed song.
  EXPECT_EQ(prepare_demo_folder(scratch.source.string(), error), songs.string());
  EXPECT_FALSE(fs::exists(songs / "ODE.MID"));
}

TEST(DemoFolder, FailuresGiveOneLineEach) {
  DemoScratch scratch;
  std::string error;
  EXPECT_EQ(prepare_demo_folder((scratch.root / "missing").string(), error), std::nullopt);
  EXPECT_EQ(error, "picktune: no demo songs in " + (scratch.root / "missing").string() +
                       ": No such file or directory");
  EXPECT_EQ(prepare_demo_folder((scratch.source / "not a song").string(), error), std::nullopt);
  // The folder could be read but held no songs, so the message ends without a system error.
  EXPECT_EQ(error, "picktune: no demo songs in " + (scratch.source / "not a song").string());

  // The data folder's place is taken by a file.
  DemoScratch::write(scratch.root / "data", "");
  // The two failures above must not have created the data folder, or a file could not have taken
  // its place.
  EXPECT_EQ(prepare_demo_folder(scratch.source.string(), error), std::nullopt);
  EXPECT_EQ(error, "picktune: cannot create " + (scratch.root / "data/picktune").string() +
                       ": Not a directory");

  ::setenv("XDG_DATA_HOME", "relative", 1);
  const char* home = std::getenv("HOME");
  // HOME is saved by value before it is changed, since the scratch folder restores XDG_DATA_HOME
  // alone. Both have to be relative here, as either one being absolute would do.
  const std::string saved_home = home != nullptr ? home : "";
  ::setenv("HOME", "relative", 1);
  EXPECT_EQ(prepare_demo_folder(scratch.source.string(), error), std::nullopt);
  EXPECT_EQ(error, "picktune: --demo needs HOME or XDG_DATA_HOME set to an absolute folder");
  if (home != nullptr) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(DemoFolder, AnythingButAFolderUnderItsNameIsLeftAsItIsAndRefused) {
  const struct {
    const char* what;
    std::function<void(const fs::path& songs, const fs::path& outside)> make;
    const char* says;
  } cases[] = {
      {"dangling symlink",
       [](const fs::path& songs, const fs::path& outside) {
         // If the copy followed this link, it would create the target outside the data folder,
         // which is checked for below.
         fs::create_symlink(outside / "made-by-the-copy", songs);
       },
       "is a symbolic link, not a folder"},
      {"symlink to a file",
       [](const fs::path& songs, const fs::path& outside) {
         DemoScratch::write(outside / "precious", "the user's own");
         fs::create_symlink(outside / "precious", songs);
       },
       "is a symbolic link, not a folder"},
      {"regular file",
       [](const fs::path& songs, const fs::path&) { DemoScratch::write(songs, "notes"); },
       "is a regular file, not a folder"},
      {"FIFO", [](const fs::path& songs, const fs::path&) { ::mkfifo(songs.c_str(), 0644); },
       "is a FIFO, not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DemoScratch scratch;
    const fs::path outside = scratch.root / "outside";
    const fs::path songs = scratch.root / "data/picktune/songs";
    fs::create_directories(outside);
    // The parent folder is made beforehand, so that the entry named songs is the one obstacle.
    fs::create_directories(songs.parent_path());
    c.make(songs, outside);
    // symlink_status looks at the link itself, where status would follow it and report the
    // target's type, or none for a dangling link.
    const fs::file_type type_before = fs::symlink_status(songs).type();
    std::string error;
    EXPECT_EQ(prepare_demo_folder(scratch.source.string(), error), std::nullopt);
    EXPECT_EQ(error, "picktune: " + songs.string() + " " + c.says +
                         ": move it away to have the demo songs copied there");
    EXPECT_EQ(fs::symlink_status(songs).type(), type_before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "made-by-the-copy")));
    if (fs::exists(outside / "precious")) {
      EXPECT_EQ(DemoScratch::read(outside / "precious"), "the user's own");
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(songs.parent_path())) {
      ++entries;
    }
    // The one entry is the obstacle made by the case.
    EXPECT_EQ(entries, 1u) << "no staging folder is left";
  }
}

}  // namespace
}  // namespace picktune
