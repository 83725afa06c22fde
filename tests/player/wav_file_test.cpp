// SPDX-License-Identifier: MIT
// The player's WAV file as every file picktune writes: whatever stands under
// its name, nothing outside the folder is written, nothing blocks, and a
// player killed while it writes leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "player/player_fixtures.h"

extern char** environ;

namespace picktune::test {
namespace {

namespace fs = std::filesystem;

// What a name holds, to show it is as it was: the content of a regular
// file, where a symlink leads, and for all the inode, size and time.
std::string fingerprint(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return "missing";
  std::string what = std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
                     std::to_string(info.st_mtim.tv_sec) + "." +
                     std::to_string(info.st_mtim.tv_nsec);
  if (S_ISREG(info.st_mode)) what += ":" + read_file(file).value_or("?");
  if (S_ISLNK(info.st_mode)) what += ":" + fs::read_symlink(file).string();
  return what;
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult render_to(const fs::path& folder, const fs::path& wav) {
  RunOptions options;
  options.args = {"SONG.mid"};
  options.cwd = folder;
  options.env = {{"PICKTUNE_AUDIO_FILE", wav.string()}, {"PICKTUNE_SOUNDFONT", kTestSoundfont}};
  // A player that blocks on what stands under the name never ends by itself.
  options.timeout = std::chrono::milliseconds(10000);
  return run_program(player_path(), options);
}

TEST(WavFile, NeverWritesThroughWhatStandsUnderItsName) {
  TempFolder outside;
  const fs::path precious = outside / "precious.txt";
  std::ofstream(precious) << "the user's own\n";
  const struct {
    const char* what;
    std::function<bool(const fs::path& name)> make;  // false: cannot be made here
    const char* says;                                // "" when the WAV is written
  } cases[] = {
      {"symlink to a file outside",
       [&](const fs::path& name) {
         fs::create_symlink(precious, name);
         return true;
       },
       "out.wav is a symbolic link, not a regular file"},
      {"dangling symlink",
       [&](const fs::path& name) {
         fs::create_symlink(outside / "created.wav", name);
         return true;
       },
       "out.wav is a symbolic link, not a regular file"},
      {"FIFO", [](const fs::path& name) { return ::mkfifo(name.c_str(), 0644) == 0; },
       "out.wav is a FIFO, not a regular file"},
      {"folder",
       [](const fs::path& name) {
         fs::create_directory(name);
         std::ofstream(name / "kept.txt") << "kept";
         fs::last_write_time(name, fs::last_write_time(name) - std::chrono::hours(1));
         return true;
       },
       "out.wav is a folder, not a regular file"},
      {"device (the null device)",
       [](const fs::path& name) {
         return ::mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       "out.wav is a device, not a regular file"},
      {"symlink to the terminal",
       [](const fs::path& name) {
         fs::create_symlink("/dev/tty", name);
         return true;
       },
       "out.wav is a symbolic link, not a regular file"},
      {"hard link to a file outside the folder",
       [&](const fs::path& name) {
         fs::create_hard_link(precious, name);
         return true;
       },
       ""},
      {"regular file",
       [](const fs::path& name) {
         std::ofstream(name) << "an old take";
         return true;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    write_song(folder / "SONG.mid", simple_song(2));
    const fs::path name = folder / "out.wav";
    if (!c.make(name)) {
      ADD_FAILURE() << "cannot make it: " << std::strerror(errno);
      continue;
    }
    const std::string precious_before = fingerprint(precious);
    const fs::file_type type_before = fs::symlink_status(name).type();
    const std::string name_before = fingerprint(name);

    const RunResult run = render_to(folder.path(), name);
    ASSERT_TRUE(run.finished) << "the player still ran at its deadline";
    EXPECT_EQ(fingerprint(precious), precious_before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "created.wav")));
    if (c.says[0] != '\0') {
      EXPECT_EQ(run.exit_code, 5);
      EXPECT_NE(one_message(run.err).find(c.says), std::string::npos) << run.err;
      EXPECT_EQ(fs::symlink_status(name).type(), type_before);
      EXPECT_EQ(fingerprint(name), name_before);
      EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"SONG.mid", "out.wav"}));
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
      const auto wav = read_wav(name);
      ASSERT_TRUE(wav) << "out.wav is no WAV file";
      EXPECT_GT(wav->peak, 500);
      EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"SONG.mid", "out.wav"}));
    }
  }
}

// Starts the player rendering `song` in `folder` to out.wav; its pid.
pid_t start_rendering(const fs::path& folder) {
  const std::string player = player_path();
  const std::string wav = "PICKTUNE_AUDIO_FILE=" + (folder / "out.wav").string();
  const std::string soundfont = std::string("PICKTUNE_SOUNDFONT=") + kTestSoundfont;
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(wav);
  env_text.push_back(soundfont);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string song = (folder / "LONG.mid").string();
  char* argv[] = {const_cast<char*>(player.c_str()), const_cast<char*>(song.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(WavFile, APlayerKilledWhileItWritesLeavesNothing) {
  // Five minutes of a chord: several seconds of rendering, so the kills
  // land in the middle of it as well as at the start.
  midi::SongWriter song(0, 480);
  auto& track = song.add_track().program(0, 19);
  for (std::uint32_t beat = 0; beat < 600; ++beat) {
    track.note(0, 60 + static_cast<int>(beat % 12), 100, beat * 480, 480);
  }
  TempFolder folder;
  write_song(folder / "LONG.mid", song);
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> delay_ms(0, 1500);
  for (int kill = 0; kill < 12; ++kill) {
    const pid_t pid = start_rendering(folder.path());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Nothing, or the whole song: a player done before the kill (or put in
    // place just before it) has written its file complete.
    const std::vector<std::string> left = names_in(folder.path());
    if (left.size() == 1) {
      EXPECT_EQ(left, std::vector<std::string>{"LONG.mid"});
      continue;
    }
    EXPECT_EQ(left, (std::vector<std::string>{"LONG.mid", "out.wav"})) << "pass " << kill;
    const auto wav = read_wav(folder / "out.wav");
    ASSERT_TRUE(wav) << "pass " << kill;
    EXPECT_GT(wav->seconds(), 299) << "pass " << kill;
    fs::remove(folder / "out.wav");
  }
}

}  // namespace
}  // namespace picktune::test
