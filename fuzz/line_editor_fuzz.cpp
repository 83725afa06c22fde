// SPDX-License-Identifier: MIT
// Drives the line editor with arbitrary key sequences, twice: the editor's
// pure logic key by key, and the whole line entry on a text screen with a
// scripted keyboard. Besides never crashing, the line never passes 255
// characters, every edit reports truthfully where the line changed, and
// during an entry the cursor is shown and always on the screen (row 1 to 25,
// column 1 to 80) whenever the entry waits for the next key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/display.h"
#include "console/errors.h"
#include "console/key_source.h"
#include "console/keys.h"
#include "console/line_entry.h"
#include "console/text_screen.h"
#include "fuzz/fuzz_input.h"

namespace {

using namespace picktune;
using picktune::fuzz::FuzzInput;

constexpr int kLastKeyCode = static_cast<int>(KeyName::Other);

Key any_key(FuzzInput& input) { return Key(input.in_range(0, kLastKeyCode)); }

// --- The editor alone --------------------------------------------------------

void check_edit(const Edit& edit, const std::string& before, std::size_t position_before,
                bool insert_before, const LineEditor& editor) {
  const std::string& after = editor.line();
  if (after.size() > kLongestLine || editor.position() > after.size()) std::abort();
  switch (edit.outcome) {
    case Edit::Outcome::Changed: {
      if (edit.old_length != before.size()) std::abort();
      if (edit.first_changed > before.size() || edit.first_changed > after.size()) std::abort();
      if (before.compare(0, edit.first_changed, after, 0, edit.first_changed) != 0) std::abort();
      break;
    }
    case Edit::Outcome::Refused:
      if (after != before || editor.position() != position_before ||
          editor.insert_mode() != insert_before) {
        std::abort();
      }
      break;
    case Edit::Outcome::Nothing:
      if (after != before || editor.position() != position_before) std::abort();
      break;
    case Edit::Outcome::Enter:
    case Edit::Outcome::Break:
      if (after != before) std::abort();
      break;
  }
}

void drive_editor(FuzzInput& input) {
  LineEditor editor;
  const int rounds = input.in_range(0, 600);
  for (int i = 0; i < rounds && input.remaining() > 0; ++i) {
    const std::string before = editor.line();
    const std::size_t position_before = editor.position();
    const bool insert_before = editor.insert_mode();
    Edit edit;
    if (input.in_range(0, 7) == 0) {
      // A group of typed characters gathered from the keyboard buffer.
      std::string group;
      const int count = input.in_range(1, 16);
      for (int n = 0; n < count; ++n) {
        const Key key(input.byte());
        if (LineEditor::is_typed_char(key)) group += static_cast<char>(key.code);
      }
      if (group.empty()) continue;
      edit = editor.type(group);
    } else {
      edit = editor.apply(any_key(input));
    }
    check_edit(edit, before, position_before, insert_before, editor);
    if (edit.outcome == Edit::Outcome::Enter || edit.outcome == Edit::Outcome::Break) {
      editor = LineEditor{};
    }
  }
}

// --- The whole entry on a screen -----------------------------------------------

struct ScriptEnded {};
struct BrokenOff {};

// Keys in bursts: the keys of one burst are all waiting together. Every key
// taken first checks the cursor, since the key before it has been handled.
class CheckedKeys final : public KeySource {
 public:
  explicit CheckedKeys(const TextScreen& screen) : screen_(screen) {}

  void add_burst(std::deque<Key> burst) { bursts_.push_back(std::move(burst)); }

  std::optional<Key> wait_key(int /*timeout_ms*/) override {
    const Position at = screen_.CursorPosition();
    if (at.row < 1 || at.row > kScreenRows || at.col < 1 || at.col > kScreenCols) std::abort();
    if (ready_.empty()) {
      // A real wait (keys already waiting are taken without one).
      if (!screen_.cursor_view().visible) std::abort();
      if (bursts_.empty()) throw ScriptEnded{};
      ready_ = std::move(bursts_.front());
      bursts_.pop_front();
      if (ready_.empty()) return std::nullopt;  // a wait that ran out
    }
    const Key key = ready_.front();
    ready_.pop_front();
    return key;
  }
  bool key_waiting() override { return !ready_.empty(); }
  void discard_all() override { ready_.clear(); }

 private:
  const TextScreen& screen_;
  std::deque<std::deque<Key>> bursts_;
  std::deque<Key> ready_;
};

class NoDisplay final : public Display {
 public:
  void present(TextScreen& screen) override { (void)screen.take_beeps(); }
};

void drive_entry(FuzzInput& input) {
  TextScreen screen;
  NoDisplay display;
  CheckedKeys keys(screen);
  const int row = input.in_range(1, kScreenRows);
  const int col = input.in_range(1, kScreenCols);
  screen.MoveCursor(row, col);
  const std::string prompt = input.bytes(static_cast<std::size_t>(input.in_range(0, 100)));
  const bool question_mark = input.flag();
  const bool line_end = input.flag();
  std::vector<ItemType> items(input.in_range(1, 3), ItemType::Text);
  for (ItemType& item : items) item = input.flag() ? ItemType::Integer : ItemType::Text;

  while (input.remaining() > 0) {
    std::deque<Key> burst;
    const int count = input.in_range(0, 20);
    for (int n = 0; n < count; ++n) {
      // Mostly characters, which is what fills a line.
      burst.push_back(input.flag() ? Key(input.byte()) : any_key(input));
    }
    keys.add_burst(std::move(burst));
  }

  LineEntry entry(
      screen, keys, display, [] {}, [] { throw BrokenOff{}; });
  try {
    for (;;) {
      const std::vector<ItemValue> values = entry.ReadItems(prompt, question_mark, line_end, items);
      if (values.size() != items.size()) std::abort();
      for (std::size_t i = 0; i < values.size(); ++i) {
        const bool is_text = std::holds_alternative<std::string>(values[i]);
        if (is_text != (items[i] == ItemType::Text)) std::abort();
        if (is_text && std::get<std::string>(values[i]).size() > kLongestLine) std::abort();
      }
    }
  } catch (const ScriptEnded&) {
  } catch (const BrokenOff&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  if (input.flag()) {
    drive_editor(input);
  } else {
    drive_entry(input);
  }
  return 0;
}
