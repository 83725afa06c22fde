// SPDX-License-Identifier: MIT
// Finding the song the menu asked for, and the soundfont.
#include "player/song_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "player/player_fixtures.h"
#include "player/soundfont.h"

namespace picktune::player {
namespace {

using test::TempFolder;

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller's next line looks for it. An existing file of that name is replaced.
void touch(const std::filesystem::path& path, const std::string& bytes = "x") {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SongName, ResolvesAsDosWouldInTheFolder) {
  TempFolder folder;
  for (const char* name :
       {"mysong.MID", "moonlight sonata.mid", "moonlight serenade.mid", "Exact.mid", "EXACT.MID"}) {
    // Exact.mid and EXACT.MID must stay two files, so the folder has to be on a file system that
    // tells case apart.
    touch(folder / name);
  }
  const std::string dir = folder.path().string();
  // Both moonlight names shorten to the same six letters, so only the number separates them.
  // "serenade" sorts before "sonata" and gets ~1, although it was created later; with two such
  // files ~3 finds nothing.
  struct Case {
    const char* requested;
    const char* found;  // nullptr: not found
  } cases[] = {
      {"MYSONG.mid", "mysong.MID"},
      {"mysong.mid", "mysong.MID"},
      {"MOONLI~1.mid", "moonlight serenade.mid"},  // aliases follow name order
      {"MOONLI~2.mid", "moonlight sonata.mid"},
      {"MOONLIGHT SONATA.mid", "moonlight sonata.mid"},
      {"Exact.mid", "Exact.mid"},  // the exact name wins over a case-only match
      {"EXACT.MID", "EXACT.MID"},
      {"NOSUCH.mid", nullptr},
      {"MOONLI~3.mid", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto found = resolve_song_name(dir, c.requested);
    if (c.found == nullptr) {
      EXPECT_FALSE(found) << c.requested << " found " << found.value_or("");
    } else {
      // The result must carry the spelling stored in the folder, not the requested one. "(none)"
      // turns an empty result into an ordinary mismatch that can be printed.
      EXPECT_EQ(found.value_or("(none)"), dir + "/" + c.found) << c.requested;
    }
  }
}

// A name with a folder in it skips the search: "." plays no part, and case is not forgiven, so
// SONG.MID does not find song.mid.
TEST(SongName, APathIsTakenAsGiven) {
  TempFolder folder;
  touch(folder / "song.mid");
  EXPECT_EQ(resolve_song_name(".", (folder / "song.mid").string()), (folder / "song.mid").string());
  EXPECT_FALSE(resolve_song_name(".", (folder / "SONG.MID").string()));
}

// Bare song names are looked up in the current folder, so each test here runs inside its temporary
// one. The working directory belongs to the whole process, so these tests cannot share it with
// threads that use relative paths.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(::chdir(folder_.path().c_str()), 0);
  }
  // Runs before the members are destroyed, so the process has left the folder by the time folder_
  // goes.
  void TearDown() override { ASSERT_EQ(::chdir(previous_), 0); }
  TempFolder folder_;
  char previous_[4096] = {};
};

TEST_F(InFolder, LoadsOnlyRegularFilesOfSongSize) {
  touch(folder_ / "song.mid", "MThd");
  std::filesystem::create_directory(folder_ / "folder.mid");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.mid").c_str(), 0600), 0);
  // The link leads to a device that never reaches end of file, so the kind of the target has to be
  // checked before reading.
  std::filesystem::create_symlink("/dev/zero", folder_ / "zero.mid");
  {
    // The inner block closes the stream, so the full size is on disk before the file is loaded.
    std::ofstream big(folder_ / "big.mid", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kMaxSongBytes));
    big.put('x');  // a sparse file one byte over the limit
  }
  struct Case {
    const char* name;
    SongFileProblem problem;
  } cases[] = {
      {"SONG.mid", SongFileProblem::None},       {"FOLDER.mid", SongFileProblem::NotRegular},
      {"PIPE.mid", SongFileProblem::NotRegular},  // must not wait for a writer
      {"ZERO.mid", SongFileProblem::NotRegular}, {"BIG.mid", SongFileProblem::TooLarge},
      {"NONE.mid", SongFileProblem::NotFound},
  };
  // The requested names differ in case from the stored ones, so each load passes through the name
  // search as well as the checks on the file.
  for (const auto& c : cases) {
    SongFile file = load_song_file(c.name);
    EXPECT_EQ(file.problem, c.problem) << c.name << ": " << file.error;
    if (c.problem != SongFileProblem::None) {
      EXPECT_TRUE(file.bytes.empty()) << c.name;
    }
  }
  EXPECT_EQ(load_song_file("SONG.mid").bytes, (std::vector<std::uint8_t>{'M', 'T', 'h', 'd'}));
}

TEST(Soundfont, ExplicitChoiceThenTheFirstInstalledOne) {
  TempFolder folder;
  touch(folder / "second.sf2");
  touch(folder / "third.sf2");
  // first.sf2 is never created, which makes candidates[1] the first one installed.
  const std::vector<std::string> candidates{(folder / "first.sf2").string(),
                                            (folder / "second.sf2").string(),
                                            (folder / "third.sf2").string()};
  EXPECT_EQ(choose_soundfont(nullptr, candidates).path, candidates[1]);
  EXPECT_EQ(choose_soundfont("", candidates).path, candidates[1]);
  EXPECT_EQ(choose_soundfont(candidates[2].c_str(), candidates).path, candidates[2]);

  // A named soundfont that is missing is an error naming it, not a quiet fallback.
  auto missing = choose_soundfont(candidates[0].c_str(), candidates);
  EXPECT_FALSE(missing.path);
  EXPECT_NE(missing.error.find(candidates[0]), std::string::npos) << missing.error;

  // The second candidate exists but is a folder, so it does not count as a soundfont.
  auto none = choose_soundfont(nullptr, {candidates[0], folder.path().string()});
  EXPECT_FALSE(none.path);
  EXPECT_NE(none.error.find("timgm6mb-soundfont"), std::string::npos) << none.error;
}

// The player's failure line is broken at blanks to fit 80 columns.
TEST(PlayerFailure, LongLinesWrapAtBlanksWithinEightyColumns) {
  TempFolder folder;
  test::write_song(folder / "song.mid", test::simple_song(2));
  test::RunOptions options;
  options.args = {"song.mid"};
  options.cwd = folder.path();
  options.env = {{"PICKTUNE_SOUNDFONT", (folder / "no-such-soundfont.sf2").string()}};
  const test::RunResult result = test::run_program(test::player_path(), options);
  ASSERT_TRUE(result.finished);
  EXPECT_NE(result.exit_code, 0);
  std::string joined;
  std::size_t rows = 0;
  for (std::size_t start = 0; start < result.err.size();) {
    std::size_t end = result.err.find('\n', start);
    // A last row without a newline ends at the text's end; start then passes the size and the loop
    // stops.
    if (end == std::string::npos) end = result.err.size();
    const std::string row = result.err.substr(start, end - start);
    EXPECT_LE(row.size(), 80u) << row;
    // The empty check comes first because front() and back() are undefined on an empty string.
    EXPECT_FALSE(row.empty() || row.front() == ' ' || row.back() == ' ') << row;
    // Rows are rejoined with one blank, so the phrase sought below is found even where a line
    // break split it.
    joined += (joined.empty() ? "" : " ") + row;
    ++rows;
    start = end + 1;
  }
  // Without this, a message short enough for one row would pass without any wrapping being tested.
  EXPECT_GE(rows, 2u) << result.err;
  EXPECT_NE(joined.find("named by PICKTUNE_SOUNDFONT cannot be read"), std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace picktune::player
