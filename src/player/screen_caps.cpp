// SPDX-License-Identifier: MIT
#include "player/screen_caps.h"

#include <unistd.h>

#include <cstring>

// Last, so that its capability macros reach no other header.
#include <term.h>

namespace picktune::player {

std::string cursor_up_sequence() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return {};
  const char* up = tigetstr(const_cast<char*>("cuu1"));
  std::string sequence;
  if (up != nullptr && up != reinterpret_cast<char*>(-1)) {
    // Without its padding ("$<2>"): the player's writes need none.
    for (const char* p = up; *p != '\0'; ++p) {
      const char* end = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
      if (end != nullptr) {
        p = end;
      } else {
        sequence += *p;
      }
    }
  }
  del_curterm(cur_term);
  return sequence;
}

}  // namespace picktune::player
