// SPDX-License-Identifier: MIT
// Cutting an entered line into its items: texts (between double quotes, or
// up to the next comma with trailing blanks removed) and 16-bit integers,
// separated by commas, with nothing but blanks after the last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/errors.h"

namespace picktune {

// The types of the items a line is cut into, and their values.
enum class ItemType { Text, Integer };
using ItemValue = std::variant<std::string, std::int16_t>;

// The values of the items, or why the line was refused.
struct CutResult {
  std::vector<ItemValue> values;
  bool accepted = false;             // exactly the items asked for
  std::optional<ErrorNumber> error;  // an integer item that did not convert
};

// Cuts `line` into one item per entry of `items`, in order.
CutResult cut_items(std::string_view line, std::span<const ItemType> items);

}  // namespace picktune
