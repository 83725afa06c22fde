// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes as a child's output to the screen bridge, twice: once
// in reads of arbitrary sizes, once in a single read. Besides never crashing
// or hanging, the cursor stays on the screen (row 1 to 25, column 1 to 81)
// after every read, the child's end is placed on the screen, and the two
// screens end the same, cell for cell, with the same cursor, the same beeps
// and the same answers to the child's queries: however a child's output is
// split into reads, it shows the same. (One answer may be missing: that a
// status request was invalid, when the request was too long for the bridge
// to hold back whole and came in two reads.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"
#include "fuzz/fuzz_input.h"
#include "platform/screen_bridge.h"

namespace {

using namespace picktune;

struct Bridged {
  TextScreen screen;
  std::string replies;
  ScreenBridge bridge{
      screen, [this](const char* bytes, std::size_t length) { replies.append(bytes, length); }};
};

void check_cursor(const Position at) {
  if (at.row < 1 || at.row > kScreenRows || at.col < 1 || at.col > kScreenCols + 1) std::abort();
}

bool same_screens(const TextScreen& a, const TextScreen& b) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      if (!(a.cell(row, col) == b.cell(row, col))) return false;
    }
  }
  const CursorView va = a.cursor_view();
  const CursorView vb = b.cursor_view();
  return a.CursorPosition() == b.CursorPosition() && va.visible == vb.visible &&
         va.shape == vb.shape;
}

// The answers without those to invalid status requests.
std::string valid_answers(std::string answers) {
  static constexpr std::string_view kInvalid = "\x1bP0$r\x1b\\";
  for (std::size_t at = answers.find(kInvalid); at != std::string::npos;
       at = answers.find(kInvalid, at)) {
    answers.erase(at, kInvalid.size());
  }
  return answers;
}

}  // namespace

// libvterm answers an invalid status request through the format "0$r%.s",
// whose string it never reads (the precision is 0); AddressSanitizer's check
// of printf's arguments reads it all the same and stops the program. That
// check is off here: the bridge's own code formats no strings.
extern "C" const char* __asan_default_options() { return "check_printf=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  picktune::fuzz::FuzzInput input(data, size);
  const Position start{input.in_range(1, kScreenRows), input.in_range(1, kScreenCols + 1)};
  // The program's screen the child writes over: a few rows of text.
  Bridged split;
  Bridged whole;
  const int rows = input.in_range(0, 4);
  for (int row = 1; row <= rows; ++row) {
    const std::uint8_t attr = input.byte();
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell cell{static_cast<std::uint8_t>('A' + (row * col) % 26), attr};
      split.screen.put_cell(row, col, cell);
      whole.screen.put_cell(row, col, cell);
    }
  }
  // The child starts at the program's cursor, as a command does.
  split.screen.place_cursor(start);
  whole.screen.place_cursor(start);
  split.bridge.start_at(start);
  whole.bridge.start_at(start);

  std::string output;
  std::vector<std::size_t> ends;
  while (input.remaining() > 0) {
    output += input.bytes(static_cast<std::size_t>(input.in_range(1, 64)));
    ends.push_back(output.size());
  }
  std::size_t from = 0;
  for (const std::size_t end : ends) {
    split.bridge.feed(output.data() + from, end - from);
    check_cursor(split.screen.CursorPosition());
    from = end;
  }
  whole.bridge.feed(output.data(), output.size());

  const Position split_end = split.bridge.final_position();
  const Position whole_end = whole.bridge.final_position();
  check_cursor(split_end);
  if (!(split_end == whole_end)) std::abort();
  if (!same_screens(split.screen, whole.screen)) std::abort();
  if (split.screen.take_beeps() != whole.screen.take_beeps()) std::abort();
  if (split.replies != whole.replies &&
      valid_answers(split.replies) != valid_answers(whole.replies)) {
    std::abort();
  }
  return 0;
}
