// The menu application on the real console services, in a temporary folder:
// real files, a real child process on a pseudo-terminal for every command,
// with a stand-in command interpreter (a shell script named by COMSPEC) that
// records its arguments, writes a fixture listing for DIR and removes it for
// DEL. Keys come from a script and the clock is fixed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/command_runner.h"
#include "console/errors.h"
#include "console/line_entry.h"
#include "console/listing_reader.h"
#include "console/supervisor.h"
#include "console/text_screen.h"
#include "dosnames/cp437.h"
#include "menu/menu_cycle.h"
#include "menu/menu_screen.h"
#include "menu/program_lines.h"
#include "menu/song_catalogue.h"
#include "platform/files.h"
#include "platform/pty_child.h"
#include "support/screen_picture.h"
#include "support/scripted_keys.h"

namespace picktune::test {

class FixedClock : public Clock {
 public:
  ClockReading now() override { return reading; }
  ClockReading reading{2026, 12, 20, 14, 30, 15, 0};
};

// A listing in the interpreter's layout: 5 heading lines, one line per song
// beginning with its name padded to 8, 2 summary lines; CR LF line ends.
inline std::string fixture_listing(const std::vector<std::string>& names) {
  std::string text =
      "\r\n Volume in drive C has no label\r\n Volume Serial Number is 1234-ABCD\r\n"
      " Directory of C:\\SONGS\r\n\r\n";
  for (const std::string& name : names) {
    std::string padded = name;
    padded.resize(8, ' ');
    text += padded + " MID      1234 12-20-26  12:00p\r\n";
  }
  text += "        " + std::to_string(names.size()) + " file(s)      1234 bytes\r\n";
  text += "                  123456 bytes free\r\n";
  return text;
}

// Song names SONG0001, SONG0002, ...
inline std::vector<std::string> numbered_songs(int count) {
  std::vector<std::string> names;
  char name[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, "SONG%04d", i);
    names.emplace_back(name);
  }
  return names;
}

class MenuRig {
 public:
  MenuRig() {
    folder_ = std::filesystem::temp_directory_path() /
              ("picktune-menu-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
    std::filesystem::create_directories(folder_);
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    write_interpreter();
    set_listing({});
  }
  ~MenuRig() {
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(folder_);
  }

  // What the stand-in writes for DIR.
  void set_listing(const std::string& bytes) {
    std::ofstream(folder_ / "listing.fixture", std::ios::binary) << bytes;
  }
  void set_comspec(const std::string& value) { environment_ = {"COMSPEC=" + value}; }
  std::string interpreter() const { return (folder_ / "standin.sh").string(); }
  const std::filesystem::path& folder() const { return folder_; }

  // The argument vectors the stand-in was run with, without the path.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> result;
    std::ifstream log(folder_ / "calls.log", std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
      std::vector<std::string> args;
      std::stringstream fields(line);
      std::string field;
      while (std::getline(fields, field, '\x1f')) args.push_back(field);
      result.push_back(args);
    }
    return result;
  }

  // Runs the program's main level until it ends; returns how it ended:
  // the status of an orderly end, or -number for a fatal error.
  template <typename MainLevel>
  int run(MainLevel main_level) {
    try {
      main_level();
    } catch (const ProgramEnd& end) {
      return end.status;
    } catch (const FatalError& error) {
      fatal_line = lines.current_line();
      return -error.number;
    }
    return 1000;
  }

  TextScreen screen;
  ScriptedKeys keys;
  RecordingDisplay display;
  FixedClock clock;
  ProgramLines lines;
  PosixFileSystem file_system;
  ListingReader files{file_system};
  int fatal_line = 0;

 private:
  void write_interpreter() {
    const std::string log = (folder_ / "calls.log").string();
    const std::string fixture = (folder_ / "listing.fixture").string();
    std::ofstream script(folder_ / "standin.sh");
    script << "#!/bin/sh\n"
           << "{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; printf '\\n'; } >> '" << log
           << "'\n"
           << "case \"$2\" in\n"
           << "  'DIR *.MID/O:N>DIRLIST.TXT') cp '" << fixture << "' DIRLIST.TXT ;;\n"
           << "  'DEL DIRLIST.TXT') rm -f DIRLIST.TXT ;;\n"
           << "esac\n";
    script.close();
    std::filesystem::permissions(folder_ / "standin.sh", std::filesystem::perms::owner_all);
    environment_ = {"COMSPEC=" + interpreter()};
  }

  static inline int count_ = 0;
  std::filesystem::path folder_;
  std::filesystem::path previous_dir_;
  std::vector<std::string> environment_;
  // The terminal's input while a command runs: nobody types.
  struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
      if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
    }
    ~Pipe() {
      ::close(fds[0]);
      ::close(fds[1]);
    }
  } no_keys_;

 public:
  PtyChild child{no_keys_.fds[0], display, [](bool) {}};
  CommandRunner& commands() {
    if (!commands_) {
      commands_ = std::make_unique<CommandRunner>(
          screen, child, environment_, "/nonexistent",
          [](std::string_view text) { return cp437_text_to_utf8(text); });
    }
    return *commands_;
  }
  LineEntry line_entry{screen, keys, display, [] {}, [] { throw ProgramEnd{0}; }};
  MenuScreen menu_screen{screen, clock, lines};
  MenuServices services() {
    return MenuServices{
        screen, menu_screen, line_entry, commands(), files, lines, [] { throw ProgramEnd{0}; }};
  }

 private:
  std::unique_ptr<CommandRunner> commands_;
};

}  // namespace picktune::test
