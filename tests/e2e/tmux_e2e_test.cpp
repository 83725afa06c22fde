// SPDX-License-Identifier: MIT
// The real picktune inside a real tmux, with TERM set to an outer terminal's
// name as users often set it there: tmux takes what the menu sends as that
// terminal would, but repeats (REP) only a plain ASCII character, so every
// box character must be written out. The pane is read back with tmux's own
// capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/menu_session.h"

namespace picktune::e2e {
namespace {

// Runs `command` through the shell; its standard output, or nullopt when it
// failed.
std::optional<std::string> output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// A tmux server of its own (its socket in the test's folder), without a
// status line, with one detached 80 x 25 window.
class Tmux {
 public:
  explicit Tmux(const ScratchDir& folder) {
    std::ofstream(folder.path() / "tmux.conf") << "set -g status off\n";
    base_ = "LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -S '" + (folder.path() / "tmux.sock").string() +
            "' -f '" + (folder.path() / "tmux.conf").string() + "' ";
  }
  ~Tmux() { (void)output_of(base_ + "kill-server 2>/dev/null"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts `command` (a shell command) in the window; false when tmux cannot.
  bool start(const std::string& command) {
    return output_of(base_ + "new-session -d -x 80 -y 25 \"" + command + "\"").has_value();
  }
  // The pane's rows as text, trailing blanks dropped.
  std::vector<std::string> rows() const {
    std::vector<std::string> rows;
    const auto text = output_of(base_ + "capture-pane -p");
    if (!text) return rows;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      rows.push_back(text->substr(start, end - start));
      start = end + 1;
    }
    return rows;
  }
  // Waits until row `row` (from 1) holds `text`; polls the pane until the
  // deadline.
  bool wait_for(int row, std::string_view text) const {
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> shown = rows();
      if (static_cast<int>(shown.size()) >= row &&
          shown[static_cast<std::size_t>(row - 1)].find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The pane with row numbers, for failure messages.
  std::string picture() const {
    std::string out = "pane:\n";
    int row = 0;
    for (const std::string& text : rows()) out += std::to_string(++row) + "|" + text + "\n";
    return out;
  }
  void type(const std::string& keys) const {
    (void)output_of(base_ + "send-keys -l '" + keys + "'");
  }
  void press(const std::string& key) const { (void)output_of(base_ + "send-keys " + key); }

 private:
  std::string base_;
};

std::string box_edge(const char* left, const char* right) {
  std::string edge = left;
  for (int i = 0; i < 31; ++i) edge += "\u2550";
  return edge + right;
}

// The menu's top rows and its status line inside tmux under the TERMs that
// say REP is there; every entry that this system's terminfo has is tried.
TEST(TmuxE2E, TheMenuIsDrawnExactlyUnderTheTermsOfOuterTerminals) {
  if (!output_of("command -v tmux >/dev/null")) GTEST_SKIP() << "tmux is not installed";
  for (const char* term : {"xterm-256color", "xterm-kitty", "foot", "alacritty", "vte-256color",
                           "putty-256color", "mintty", "ms-terminal"}) {
    if (!output_of(std::string("infocmp ") + term + " >/dev/null 2>&1")) continue;
    SCOPED_TRACE(term);
    ScratchDir folder;
    Tmux tmux(folder);
    ASSERT_TRUE(tmux.start("cd '" + folder.path().string() + "' && env -u COMSPEC -u " +
                           "PICKTUNE_PRINTER TERM=" + term + " '" + build_path("picktune") +
                           "'; echo ENDED; sleep 60"));
    ASSERT_TRUE(tmux.wait_for(6, "WHICH PAGE TO VIEW")) << tmux.picture();
    tmux.type("1");
    tmux.press("Enter");
    ASSERT_TRUE(tmux.wait_for(3, "# of Songs on Disk 0")) << tmux.picture();
    ASSERT_TRUE(tmux.wait_for(25, "QUIT")) << tmux.picture();
    const std::vector<std::string> rows = tmux.rows();
    ASSERT_GE(rows.size(), 25u);
    SCOPED_TRACE(tmux.picture());
    EXPECT_EQ(rows[0], std::string(24, ' ') + box_edge("\u2552", "\u2555"));
    EXPECT_EQ(rows[1].substr(24), "\u2502     M I D I   P L A Y E R     \u2502");
    // "TIME:" from column 62, after the box's 33 columns and 4 blanks.
    EXPECT_TRUE(std::regex_match(
        rows[3], std::regex("  of 304 Maximum.....   " + box_edge("\u2558", "\u255B") +
                            "    TIME: \\d\\d:\\d\\d:\\d\\d")));
    std::string header;
    for (int i = 0; i < 8; ++i) header += "  Song   |";
    EXPECT_EQ(rows[4], header);
    EXPECT_EQ(rows[24], "Play\"        .MID\"" + std::string(53, ' ') + " Q  QUIT");
    tmux.type("q");
    tmux.press("Enter");
    EXPECT_TRUE(tmux.wait_for(1, "ENDED")) << tmux.picture();
  }
}

}  // namespace
}  // namespace picktune::e2e
