// SPDX-License-Identifier: MIT
// The menu application on the real console services, in a temporary folder:
// real files, and a stand-in command interpreter (the one COMSPEC names, run
// by a child console that starts no process) that records its arguments,
// writes a fixture listing for DIR and removes it for DEL. Keys come from a
// script and the clock is fixed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/command_runner.h"
#include "console/errors.h"
#include "console/line_entry.h"
#include "console/listing_reader.h"
#include "console/supervisor.h"
#include "console/text_screen.h"
#include "dos/cp437.h"
#include "menu/menu_cycle.h"
#include "menu/menu_screen.h"
#include "menu/program_lines.h"
#include "menu/song_catalogue.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "support/printing_child.h"
#include "support/recording_display.h"
#include "support/screen_picture.h"
#include "support/scripted_clock.h"
#include "support/scripted_keys.h"

namespace picktune::test {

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
    stand_in_interpreter();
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
  std::string interpreter() const { return (folder_ / "COMMAND.COM").string(); }
  const std::filesystem::path& folder() const { return folder_; }

  // The argument vectors the stand-in was run with, without the path.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> result;
    for (const PrintingChild::Run& run : child.runs) {
      if (run.path == interpreter()) result.emplace_back(run.args.begin() + 1, run.args.end());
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
  // A clock that stands still.
  ScriptedClock clock{{ClockReading{2026, 12, 20, 14, 30, 15, 0}},
                      ScriptedClock::AfterScript::RepeatLast};
  ProgramLines lines;
  PosixFileSystem file_system;
  ListingReader files{file_system};
  SongFolderLock folder_lock;
  int fatal_line = 0;

 private:
  // The stand-in: only the interpreter COMSPEC names at the start starts.
  void stand_in_interpreter() {
    environment_ = {"COMSPEC=" + interpreter()};
    child.on_run = [this](const PrintingChild::Run& run) {
      if (run.path != interpreter()) return StartOutcome::OtherFailure;
      const std::string text = run.args.size() > 2 ? run.args[2] : "";
      if (text == "DIR *.MID/O:N>DIRLIST.TXT") {
        std::filesystem::copy_file(folder_ / "listing.fixture", folder_ / "DIRLIST.TXT",
                                   std::filesystem::copy_options::overwrite_existing);
      } else if (text == "DEL DIRLIST.TXT") {
        std::filesystem::remove(folder_ / "DIRLIST.TXT");
      }
      return StartOutcome::Ran;
    };
  }

  static inline int count_ = 0;
  std::filesystem::path folder_;
  std::filesystem::path previous_dir_;
  std::vector<std::string> environment_;

 public:
  PrintingChild child;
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
    const auto end_program = [] { throw ProgramEnd{0}; };
    return MenuServices{screen, menu_screen, line_entry, commands(),
                        files,  folder_lock, lines,      end_program};
  }

 private:
  std::unique_ptr<CommandRunner> commands_;
};

}  // namespace picktune::test
