// SPDX-License-Identifier: MIT
// picktune as installed: `cmake --install` of the build into a temporary
// prefix, the layout it gives, the installed program finding its own
// interpreter and player with no setting, a song played end to end, the demo
// songs and a read-only folder as a normal user (nobody, when the tests run
// as root), and the command-line arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/menu_session.h"
#include "e2e/programs.h"

namespace picktune::e2e {
namespace {

namespace fs = std::filesystem;

bool is_executable(const fs::path& path) {
  return fs::is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

// One installation for the whole suite: installing is the slow part.
class InstalledE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_holder_ = std::make_unique<ScratchDir>();
    const char* build = std::getenv("PICKTUNE_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "PICKTUNE_BUILD_DIR is not set";
    ScratchDir logs;
    const Finished install =
        run_program({"cmake", "--install", build, "--prefix", prefix().string()}, logs, {},
                    milliseconds(60000));
    ASSERT_TRUE(install.ended && install.status == 0) << install.out << install.err;
    // A normal user reaches the installed programs, as under /usr.
    fs::permissions(prefix(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  }
  static void TearDownTestSuite() { prefix_holder_.reset(); }

  static fs::path prefix() { return prefix_holder_->path(); }
  static fs::path program() { return prefix() / "bin" / "picktune"; }

 private:
  static std::unique_ptr<ScratchDir> prefix_holder_;
};

std::unique_ptr<ScratchDir> InstalledE2E::prefix_holder_;

// `argv` run as a normal user: as nobody through setpriv when the tests run
// as root (root may write into any folder), else as it is.
std::vector<std::string> as_normal_user(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  std::vector<std::string> wrapped{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// A folder the normal user of as_normal_user owns.
void give_to_normal_user(const fs::path& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
  }
}

// Waits for the grid of page 1 and checks it holds the demo songs.
void expect_demo_grid(PtySession& menu) {
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 13 "));
  const std::string grid = menu.row_text(6) + menu.row_text(7);
  for (const char* name : {"BRAHMS", "TWINKLE", "MOONLI~1", "WHENTH~1"}) {
    EXPECT_NE(grid.find(name), std::string::npos) << name << " in\n" << menu.dump();
  }
  ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return s.cursor().row == 25; },
                            "the cursor in the request field"));
}

TEST_F(InstalledE2E, LaysOutTheProgramsTheSongsAndTheManualPage) {
  EXPECT_TRUE(is_executable(program()));
  EXPECT_TRUE(is_executable(prefix() / "libexec/picktune/command"));
  EXPECT_TRUE(is_executable(prefix() / "libexec/picktune/play"));
  // PLAY is picktune-play, by a link that holds in any prefix.
  EXPECT_TRUE(is_executable(prefix() / "bin/picktune-play"));
  EXPECT_EQ(fs::read_symlink(prefix() / "libexec/picktune/play"), "../../bin/picktune-play");
  for (const char* file : {"share/man/man1/picktune-play.1", "share/doc/picktune/config.example",
                           "share/bash-completion/completions/picktune-play",
                           "share/zsh/vendor-completions/_picktune"}) {
    EXPECT_TRUE(fs::exists(prefix() / file)) << file;
  }
  // Every demo song, whether its name ends in .mid or .MID, and nothing else.
  std::vector<std::string> songs;
  for (const auto& entry : fs::directory_iterator(prefix() / "share/picktune/songs")) {
    songs.push_back(entry.path().filename().string());
  }
  std::vector<std::string> sources;
  const fs::path source_songs = source_dir() / "songs";
  for (const auto& entry : fs::directory_iterator(source_songs)) {
    const std::string name = entry.path().filename().string();
    if (std::regex_search(name, std::regex("\\.(mid|MID)$"))) sources.push_back(name);
  }
  std::sort(songs.begin(), songs.end());
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(songs, sources);
  EXPECT_EQ(songs.size(), 13u);
  const std::string manual = read_file(prefix() / "share/man/man1/picktune.1");
  EXPECT_EQ(manual.rfind(".TH PICKTUNE 1 ", 0), 0u) << manual.substr(0, 80);
}

TEST_F(InstalledE2E, PlaysASongFromTheInstalledSongsWithNoSetting) {
  ScratchDir work;
  const fs::path songs = work.path() / "songs";
  fs::copy(prefix() / "share/picktune/songs", songs, fs::copy_options::recursive);
  const fs::path wav = work.path() / "twinkle.wav";

  SessionOptions options;
  options.argv = {program().string()};
  options.working_dir = songs;
  options.unset_env = {"COMSPEC", "PICKTUNE_PRINTER"};
  options.set_env = {{"PICKTUNE_AUDIO_FILE", wav.string()}};
  PtySession menu(options);
  expect_demo_grid(menu);
  if (HasFatalFailure()) return;

  // The installed interpreter runs the installed player, which renders the
  // song; then the menu starts over.
  menu.type("twinkle\r");
  const std::string asked_again(kQuestion.substr(0, kQuestion.size() - 1));
  ASSERT_TRUE(menu.wait_for([&](const PtySession& s) { return s.row_text(6) == asked_again; },
                            "the page question of the next pass", milliseconds(60000)));
  ASSERT_TRUE(fs::exists(wav)) << menu.dump();
  const std::string audio = read_file(wav);
  ASSERT_GT(audio.size(), 44u);
  EXPECT_EQ(audio.substr(0, 4), "RIFF");
  EXPECT_EQ(audio.substr(8, 4), "WAVE");

  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 13 "));
  ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return s.cursor().row == 25; },
                            "the cursor in the request field"));
  ASSERT_TRUE(menu.ends_on("q\r"));
  EXPECT_FALSE(fs::exists(songs / "DIRLIST.TXT"));
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
}

// --demo as a normal user with a fresh data folder: the songs are copied
// there, listed, and one plays (into a WAV file); a second start finds the
// copy and copies nothing again.
TEST_F(InstalledE2E, DemoCopiesTheSongsOnceIntoTheUsersDataFolderAndPlaysThem) {
  ScratchDir home;
  give_to_normal_user(home.path());
  fs::permissions(home.path(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path data = home.path() / "data";
  const fs::path songs = data / "picktune/songs";
  const fs::path wav = home.path() / "demo.wav";

  SessionOptions options;
  options.argv = as_normal_user({program().string(), "--demo"});
  options.unset_env = {"COMSPEC", "PICKTUNE_PRINTER"};
  options.set_env = {{"XDG_DATA_HOME", data.string()},
                     {"HOME", home.path().string()},
                     {"PICKTUNE_AUDIO_FILE", wav.string()}};
  {
    PtySession menu(options);
    expect_demo_grid(menu);
    menu.type("twinkle\r");
    const std::string asked_again(kQuestion.substr(0, kQuestion.size() - 1));
    ASSERT_TRUE(menu.wait_for([&](const PtySession& s) { return s.row_text(6) == asked_again; },
                              "the page question of the next pass", milliseconds(60000)));
    const std::string audio = read_file(wav);
    ASSERT_GT(audio.size(), 44u) << menu.dump();
    EXPECT_EQ(audio.substr(0, 4), "RIFF");
    EXPECT_TRUE(menu.ends_on("\r"));
  }
  std::size_t copied = 0;
  for (const auto& entry : fs::directory_iterator(songs)) {
    if (entry.path().filename() != "DIRLIST.TXT") ++copied;
  }
  EXPECT_EQ(copied, 13u);
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);

  // The copy is the user's: a song taken out stays out.
  fs::remove(songs / "TWINKLE.MID");
  PtySession again(options);
  ASSERT_TRUE(again.wait_for_text(6, kQuestion));
  again.type("1\r");
  EXPECT_TRUE(again.wait_for_text(3, "# of Songs on Disk 12 "));
}

// The listing file cannot be written in a read-only folder: the fatal report
// on the screen as ever, then, once the terminal is given back, the same
// report as one line on standard error with the reason.
TEST_F(InstalledE2E, AReadOnlyFolderGivesTheReportAndThenOneLineWithTheReasonOnStandardError) {
  ScratchDir work;
  fs::permissions(work.path(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path songs = work.path() / "songs";
  fs::copy(prefix() / "share/picktune/songs", songs, fs::copy_options::recursive);
  fs::permissions(songs, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  // Writable again at the end, so the scratch folder can be removed.
  struct Writable {
    fs::path path;
    ~Writable() { fs::permissions(path, fs::perms::owner_all, fs::perm_options::add); }
  } writable_again{songs};

  SessionOptions options;
  options.argv = as_normal_user({program().string(), songs.string()});
  options.unset_env = {"COMSPEC", "PICKTUNE_PRINTER"};
  PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text("File not found in line 320 of module PICKTUNE at address "));
  ASSERT_TRUE(menu.wait_for_text("Hit any key to return to system"));
  menu.type(" ");
  const auto status = menu.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 53);
  EXPECT_FALSE(menu.alternate_screen());

  const std::string& out = menu.output();
  const std::regex line(
      "picktune: File not found in line 320 of module PICKTUNE at address [0-9A-F]{4}:[0-9A-F]{4}"
      " \\(the folder is not writable: the menu keeps its listing file DIRLIST.TXT here\\)\r?\n");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(out, found, line)) << out;
  // It comes after the terminal has left the alternate screen, once.
  const std::size_t at = static_cast<std::size_t>(found.position(0));
  EXPECT_LT(out.rfind("\x1b[?1049l"), at);
  EXPECT_EQ(out.find("picktune: File not found"), at);
  EXPECT_EQ(menu.current_stty(), menu.initial_stty());
}

// picktune DIR starts in DIR; a DIR that cannot be entered is refused.
TEST_F(InstalledE2E, AFolderArgumentStartsTheMenuThere) {
  ScratchDir work;
  const fs::path songs = work.path() / "my songs";
  fs::copy(prefix() / "share/picktune/songs", songs, fs::copy_options::recursive);
  SessionOptions options;
  options.argv = {program().string(), songs.string()};
  options.unset_env = {"COMSPEC", "PICKTUNE_PRINTER"};
  PtySession menu(options);
  expect_demo_grid(menu);
  EXPECT_TRUE(menu.ends_on("q\r"));
}

TEST_F(InstalledE2E, HelpAndVersionPrintAndEveryOtherArgumentIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // a pattern for the whole standard output
    std::string err;  // a pattern for the whole standard error
  };
  const std::string kUsage =
      "Usage: picktune \\[DIR \\| --demo \\| -h \\| --help \\| -V \\| --version\\]\n(.*\n)+";
  const std::string kVersion =
      "picktune [0-9]+\\.[0-9]+\\.[0-9]+\nCopyright \\(c\\) 2026 the picktune authors\n.*\n";
  const Case cases[] = {
      {{"--help"}, 0, kUsage, ""},
      {{"-h"}, 0, kUsage, ""},
      {{"--version"}, 0, kVersion, ""},
      {{"-V"}, 0, kVersion, ""},
      {{"--bogus"}, 2, "", "picktune: unknown argument '--bogus' [^\n]*\n"},
      {{"-x"}, 2, "", "picktune: unknown argument '-x' [^\n]*\n"},
      {{"no such folder"},
       2,
       "",
       "picktune: cannot enter no such folder: No such file or directory\n"},
      {{"--", "--help"}, 2, "", "picktune: cannot enter --help: No such file or directory\n"},
      {{"stdout"}, 2, "", "picktune: cannot enter stdout: Not a directory\n"},
      {{"--help", "extra"}, 2, "", "picktune: unexpected argument 'extra' [^\n]*\n"},
      {{"--version", "--version"}, 2, "", "picktune: unexpected argument '--version' [^\n]*\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{program().string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ScratchDir logs;
    const Finished run = run_program(argv, logs, logs.path());
    const std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_TRUE(run.ended) << label;
    EXPECT_EQ(run.status, c.status) << label;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << label << ": " << run.out;
    EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << label << ": " << run.err;
  }
}

// Help and version into a full disk: the write error, and status 1.
TEST_F(InstalledE2E, HelpAndVersionIntoAFullDiskReportTheWriteError) {
  for (const char* option : {"--help", "--version"}) {
    const std::string command = "'" + program().string() + "' " + option + " >/dev/full";
    ScratchDir logs;
    const Finished run = run_program({"sh", "-c", command}, logs);
    ASSERT_TRUE(run.ended) << option;
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.err, "picktune: write error: No space left on device\n") << option;
  }
}

}  // namespace
}  // namespace picktune::e2e
