// SPDX-License-Identifier: MIT
// The whole build from a clean tree, as a packager and a new user meet it:
// `make deb` builds a Debian package that lintian accepts, with the programs,
// the songs, the manual page and its dependencies, and whose program runs;
// `make run` on a machine without googletest builds the programs and starts
// the menu. Each is a full build of its own, in parallel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/menu_session.h"
#include "e2e/programs.h"

namespace picktune::e2e {
namespace {

namespace fs = std::filesystem;

constexpr milliseconds kBuildTimeout{600000};

// Whether `program` is found on PATH.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Half the processors, 2 to 8: the other tests run meanwhile.
std::string build_jobs() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::to_string(std::clamp(processors / 2, 2u, 8u));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Page 1 of the menu shows the 13 demo songs.
void expect_demo_songs(PtySession& menu, milliseconds timeout = kDefaultTimeout) {
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion, timeout));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for_text(3, "# of Songs on Disk 13 "));
  EXPECT_NE(menu.row_text(6).find("BRAHMS"), std::string::npos) << menu.dump();
}

TEST(Package, MakeDebBuildsAPackageThatLintianAcceptsAndWhoseProgramRuns) {
  for (const char* program : {"dpkg-buildpackage", "dh", "lintian"}) {
    if (!on_path(program)) {
      GTEST_SKIP() << program << " is not installed (scripts/deps.sh test installs it)";
    }
  }
  ScratchDir out;
  const std::string jobs = "DEB_BUILD_OPTIONS=parallel=" + build_jobs();
  const Finished build = run_program(
      {"env", jobs, "bash", (source_dir() / "scripts/deb.sh").string(), out.path().string()}, out,
      {}, kBuildTimeout);
  ASSERT_TRUE(build.ended && build.status == 0) << build.out << build.err;
  // The program's package, and beside it the .changes with every file it
  // lists (the package of the debugging symbols too).
  fs::path deb;
  fs::path changes;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("picktune_") && name.ends_with(".deb")) deb = entry.path();
    if (name.ends_with(".changes")) changes = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << build.out;
  ASSERT_FALSE(changes.empty()) << build.out;

  ScratchDir logs;
  for (const fs::path& checked : {deb, changes}) {
    const Finished lint =
        run_program({"lintian", "--fail-on", "error,warning", checked.string()}, logs);
    ASSERT_TRUE(lint.ended);
    EXPECT_EQ(lint.status, 0) << checked << ": " << lint.out;
    EXPECT_EQ(lint.out, "") << checked;
  }
  // Its Files: lines are " md5 size section priority name".
  bool in_files = false;
  int listed = 0;
  for (const std::string& line : lines_of(read_file(changes))) {
    if (!line.starts_with(" ")) in_files = line == "Files:";
    if (!in_files || !line.starts_with(" ")) continue;
    const std::string name = line.substr(line.rfind(' ') + 1);
    ++listed;
    EXPECT_TRUE(fs::exists(out.path() / name)) << name << " is listed in " << changes;
  }
  EXPECT_GE(listed, 2) << read_file(changes);

  // Every file of the package (folders left out).
  const Finished contents = run_program({"dpkg-deb", "--contents", deb.string()}, logs);
  ASSERT_EQ(contents.status, 0) << contents.err;
  std::vector<std::string> files;
  for (const std::string& line : lines_of(contents.out)) {
    if (line.empty() || line[0] == 'd') continue;
    files.push_back(line.substr(line.find("./")));  // a link with " -> " its target
  }
  std::vector<std::string> expected = {
      "./usr/bin/picktune",
      "./usr/bin/picktune-play",
      "./usr/libexec/picktune/command",
      "./usr/libexec/picktune/play -> ../../bin/picktune-play",
      "./usr/share/bash-completion/completions/picktune",
      "./usr/share/bash-completion/completions/picktune-play -> picktune",
      "./usr/share/doc/picktune/changelog.gz",
      "./usr/share/doc/picktune/config.example",
      "./usr/share/doc/picktune/copyright",
      "./usr/share/man/man1/picktune-play.1.gz",
      "./usr/share/man/man1/picktune.1.gz",
      "./usr/share/zsh/vendor-completions/_picktune",
  };
  for (const auto& entry : fs::directory_iterator(source_dir() / "songs")) {
    const std::string name = entry.path().filename().string();
    if (std::regex_search(name, std::regex("\\.(mid|MID)$"))) {
      expected.push_back("./usr/share/picktune/songs/" + name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);

  const Finished depends = run_program({"dpkg-deb", "--field", deb.string(), "Depends"}, logs);
  ASSERT_EQ(depends.status, 0) << depends.err;
  EXPECT_EQ(depends.out.rfind("timgm6mb-soundfont | sf2-soundfont-gm, ", 0), 0u) << depends.out;
  for (const char* library : {"libc6 ", "libfluidsynth3 ", "libvterm0 ", "libtinfo6 "}) {
    EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;
  }

  // The package's programs, unpacked: the interpreter is linked against the
  // shared C library, and the menu finds its helpers and its demo songs.
  ScratchDir root;
  ASSERT_EQ(run_program({"dpkg-deb", "--extract", deb.string(), root.path().string()}, logs).status,
            0);
  const Finished headers = run_program(
      {"readelf", "--program-headers", (root.path() / "usr/libexec/picktune/command").string()},
      logs);
  EXPECT_NE(headers.out.find("INTERP"), std::string::npos) << headers.out;
  SessionOptions options;
  options.argv = {(root.path() / "usr/bin/picktune").string(), "--demo"};
  options.unset_env = {"COMSPEC", "PICKTUNE_PRINTER"};
  options.set_env = {{"XDG_DATA_HOME", (root.path() / "data").string()}};
  PtySession menu(options);
  expect_demo_songs(menu);
  EXPECT_TRUE(menu.ends_on("q\r"));
}

// `make run` with googletest hidden from CMake, into a build folder of its
// own: the programs alone are configured and built, and the menu starts.
TEST(FreshMachine, MakeRunWithoutGoogletestBuildsTheProgramsAndStartsTheMenu) {
  ScratchDir work;
  const fs::path build = work.path() / "build";
  const fs::path songs = work.path() / "songs";
  fs::copy(source_dir() / "songs", songs);
  fs::remove(songs / "DIRLIST.TXT");

  SessionOptions options;
  options.argv = {"make",
                  "--no-print-directory",
                  "-C",
                  source_dir().string(),
                  "run",
                  "BUILD=" + build.string(),
                  "SONGS=" + songs.string(),
                  "JOBS=" + build_jobs(),
                  "CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"};
  options.unset_env = {"COMSPEC", "PICKTUNE_PRINTER", "MAKEFLAGS", "MFLAGS", "MAKELEVEL"};
  PtySession run(options);
  expect_demo_songs(run, kBuildTimeout);
  ASSERT_TRUE(run.ends_on("q\r")) << run.output().substr(0, 4000);

  const std::string cache = read_file(build / "CMakeCache.txt");
  EXPECT_NE(cache.find("\nBUILD_TESTING:BOOL=OFF\n"), std::string::npos);
  EXPECT_NE(cache.find("\nPICKTUNE_BENCHMARKS:BOOL=OFF\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(build / "tests"));
  EXPECT_FALSE(fs::exists(build / "bench"));
}

}  // namespace
}  // namespace picktune::e2e
