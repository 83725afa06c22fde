// SPDX-License-Identifier: MIT
#include "console/line_items.h"

#include <algorithm>

#include "console/keys.h"
#include "console/number_input.h"

namespace picktune {
namespace {

// A text item: between double quotes, or up to the next comma with its
// trailing blanks removed.
std::string cut_text_item(std::string_view line, std::size_t& pos) {
  skip_blanks(line, pos);
  if (pos < line.size() && line[pos] == kQuote) {
    const std::size_t start = pos + 1;
    // Without a closing quote, find gives npos and the cap makes the text run to the end of the
    // line: for "AB with no second quote, start is 1, close is 3 and pos ends at 3.
    const std::size_t close = std::min(line.find(kQuote, start), line.size());
    pos = std::min(close + 1, line.size());
    return std::string(line.substr(start, close - start));
  }
  const std::size_t end = std::min(line.find(kComma, pos), line.size());
  std::string_view item = line.substr(pos, end - pos);
  while (!item.empty() && item.back() == kBlank) item.remove_suffix(1);
  pos = end;
  return std::string(item);
}

}  // namespace

// Stops at the first mismatch. A refused line keeps the values cut so far, so check accepted
// before using them; error stays empty when only the separators or the item count are wrong.
CutResult cut_items(std::string_view line, std::span<const ItemType> items) {
  CutResult result;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == ItemType::Text) {
      result.values.emplace_back(cut_text_item(line, pos));
    } else {
      const IntegerItem item = CutIntegerItem(line, pos);
      if (item.error) {
        result.error = item.error;
        return result;
      }
      result.values.emplace_back(item.value);
    }
    skip_blanks(line, pos);
    const bool last = i + 1 == items.size();
    if (last) {
      if (pos != line.size()) return result;
    } else {
      // Stray text after an item is caught here: for 12X the integer cut stops at pos 2, on the X.
      if (pos == line.size() || line[pos] != kComma) return result;
      ++pos;
    }
  }
  result.accepted = true;
  return result;
}

}  // namespace picktune
