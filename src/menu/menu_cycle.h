// SPDX-License-Identifier: MIT
// The program's main loop: every pass rebuilds the menu from a cleared
// screen, reads one request from the status line, and then starts a new pass,
// ends the program on "Q", or has the command interpreter run the player on
// the named song and starts a new pass when it has finished.
#pragma once

#include <string>

#include "menu/menu_services.h"

namespace picktune {

class SongCatalogue;

class MenuCycle {
 public:
  MenuCycle(MenuServices services, SongCatalogue& catalogue)
      : services_(services), catalogue_(catalogue) {}

  // Runs passes until the program ends; never returns normally.
  [[noreturn]] void Run();

  // Upper-cases the letters a to z among the first 30 characters of WorkCopy.
  void UppercaseRequest();

  // One pass of the cycle (the program ends inside it on a quit).
  void Pass();

  std::string& request() { return request_; }
  std::string& work_copy() { return work_copy_; }

 private:
  MenuServices services_;
  SongCatalogue& catalogue_;
  std::string request_;    // Request: as typed, and after upper-casing as dispatched
  std::string work_copy_;  // WorkCopy: the copy UppercaseRequest works on
};

}  // namespace picktune
