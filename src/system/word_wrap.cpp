// SPDX-License-Identifier: MIT
#include "system/word_wrap.h"

namespace picktune {

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  // The `<=` yields a last empty word when the text ends in a blank, and one empty word for an
  // empty text.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::vector<std::string> wrap_words(std::span<const std::string> words, std::size_t width) {
  std::vector<std::string> rows;
  if (words.empty()) return rows;
  std::string row;
  for (const std::string& word : words) {
    // The 1 is the blank before the word. An empty row takes any word, so an overlong one is never
    // cut.
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      rows.push_back(std::move(row));
      // A moved-from string has no specified content, so it is emptied explicitly.
      row.clear();
    } else if (!row.empty()) {
      row += ' ';
    }
    row += word;
  }
  rows.push_back(std::move(row));
  return rows;
}

}  // namespace picktune
