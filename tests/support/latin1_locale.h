// SPDX-License-Identifier: MIT
// An ISO 8859-1 locale for the tests of a terminal that is not UTF-8,
// compiled once with localedef into the build tree and found through
// LOCPATH. Where it cannot be made (no localedef, no locale sources), the
// tests that need it are skipped with the reason.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

extern char** environ;

namespace picktune {

struct GeneratedLocale {
  std::string locpath;  // the folder to name in LOCPATH
  std::string name;     // the locale's name for LANG; empty when it could not be made
  std::string why_not;  // then the reason
};

inline GeneratedLocale latin1_locale() {
  namespace fs = std::filesystem;
  const char* build = std::getenv("PICKTUNE_BUILD_DIR");
  const fs::path folder = fs::path(build != nullptr ? build : ".") / "test-locales";
  const std::string name = "en_US.ISO-8859-1";
  const fs::path wanted = folder / name;
  GeneratedLocale result{folder.string(), name, ""};
  if (fs::exists(wanted / "LC_CTYPE")) return result;

  // Tests run side by side: each compiles into a folder of its own, and the
  // first to finish renames it into place.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  const fs::path own = folder / ("building-" + std::to_string(::getpid()));
  fs::remove_all(own, ignored);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string own_text = own.string();
  char* argv[] = {const_cast<char*>("localedef"),
                  const_cast<char*>("-i"),
                  const_cast<char*>("en_US"),
                  const_cast<char*>("-f"),
                  const_cast<char*>("ISO-8859-1"),
                  own_text.data(),
                  nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "localedef", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  // localedef exits with 1 after mere warnings; the compiled files count.
  if (spawned != 0 || !fs::exists(own / "LC_CTYPE")) {
    fs::remove_all(own, ignored);
    result.name.clear();
    result.why_not = spawned != 0 ? "localedef cannot be run (the libc-bin package)"
                                  : "localedef cannot make en_US.ISO-8859-1 (the locales package)";
    return result;
  }
  fs::rename(own, wanted, ignored);
  fs::remove_all(own, ignored);  // another test was first
  return result;
}

}  // namespace picktune
