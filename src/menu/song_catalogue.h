// SPDX-License-Identifier: MIT
// The song catalogue: once per menu pass it has the command interpreter write
// the name-sorted listing of the song files, asks which page to view, shows
// that page's names in an 8-column grid from row 6, shows the song count on
// rows 3 and 4, and removes the listing again. An answer of 0 ends the
// program instead.
#pragma once

#include <cstdint>

#include "console/listing_reader.h"
#include "menu/menu_services.h"

namespace picktune {

class SongCatalogue {
 public:
  explicit SongCatalogue(MenuServices services) : services_(services) {}

  // One run of the catalogue; returns to the menu cycle, or ends the program
  // when the page answer is 0.
  void Run();

  std::int16_t line_count() const { return line_count_; }
  std::int16_t page_choice() const { return page_choice_; }
  const SongLines& song_lines() const { return song_lines_; }

 private:
  // Shows SongLines[index] as one grid entry: two blanks and up to 8 characters.
  void show_entry(std::int16_t index);

  MenuServices services_;
  SongLines song_lines_;
  std::int16_t line_count_ = 0;
  std::int16_t page_choice_ = 0;
};

}  // namespace picktune
