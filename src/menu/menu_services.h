// SPDX-License-Identifier: MIT
// The services the menu application works through, handed to each of its
// procedures once at start-up.
#pragma once

#include <functional>

namespace picktune {

class TextScreen;
class MenuScreen;
class LineEntry;
class CommandRunner;
class ListingReader;
class FolderLock;
class ProgramLines;

struct MenuServices {
  TextScreen& screen;
  MenuScreen& menu_screen;
  LineEntry& line_entry;
  CommandRunner& commands;
  ListingReader& files;
  // Held from the listing command until the listing is open, and around
  // the delete command.
  FolderLock& folder_lock;
  ProgramLines& lines;
  // The orderly end of the program; does not return.
  std::function<void()> end_program;
};

}  // namespace picktune
