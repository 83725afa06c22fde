// SPDX-License-Identifier: MIT
#include "e2e/harness.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "dos/cp437.h"

namespace picktune::e2e {
namespace {

using Clock = std::chrono::steady_clock;
// Upper bound on one sleep inside wait_for, so a condition that no output announces is noticed
// about this long after it becomes true.
constexpr std::chrono::milliseconds kRecheck{20};

// Reads errno when called, so call it straight after the failing function, before anything else
// can overwrite the value.
std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// ANSI colour order has red in bit 0 and blue in bit 2; PC order the reverse.
int swap_red_blue(int colour) { return (colour & ~5) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

// A colour the renderer sent, as a PC colour; -1 for one it never sends.
int pc_colour(const VTermColor& colour, int default_colour) {
  // Default colours carry no index of their own, so the caller says what they mean: 7 for the
  // foreground and 0 for the background.
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return default_colour;
  }
  // Only the low three bits are reordered; bit 3, the bright bit, is carried over. ANSI red, index
  // 1, becomes 4, and bright red, index 9, becomes 8 + 4 = 12.
  if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
    return swap_red_blue(colour.indexed.idx & 7) | (colour.indexed.idx & 8);
  }
  // Direct RGB colours and palette entries from 16 up end here. The pictures show them as a
  // question mark, so a test comparing a row fails visibly.
  return -1;
}

// TERM, the locale and the test's own changes on top of the environment.
std::vector<std::string> build_environment(const SessionOptions& options) {
  test::EnvironmentChanges changes;
  changes.inherit = options.inherit_environment;
  changes.unset_first = {"TERM"};
  if (!options.term.empty()) changes.set.emplace_back("TERM", options.term);
  if (!options.locale.empty()) {
    changes.set.emplace_back("LANG", options.locale);
    changes.set.emplace_back("LC_ALL", options.locale);
  }
  // The test's own variables follow TERM and the locale, so one named in both places is in the
  // list twice, with the test's value last.
  changes.set.insert(changes.set.end(), options.set_env.begin(), options.set_env.end());
  changes.unset = options.unset_env;
  return test::program_environment(changes);
}

test::ProgramStart program_start(const SessionOptions& options) {
  // This runs while the arguments of program_'s constructor are being built, so an empty command
  // throws before a program is started.
  if (options.argv.empty()) throw std::runtime_error("PtySession: no program given");
  return {options.argv, build_environment(options), options.working_dir, options.rows,
          options.cols};
}

}  // namespace

// ---------------------------------------------------------------------------
// Starting and ending
// ---------------------------------------------------------------------------

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)),
      emulator_(options_.rows, options_.cols,
                // The terminal's answers to the program's queries go back to the program.
                [this](std::string_view reply) {
                  // The result is taken and dropped on purpose: a reply that cannot be written,
                  // for instance because the program has gone, is lost without failing the
                  // session.
                  ssize_t ignored = ::write(program_.master_fd(), reply.data(), reply.size());
                  (void)ignored;
                }),
      program_(program_start(options_), [this](std::string_view bytes) { feed(bytes); }) {}

PtySession::~PtySession() = default;

// ---------------------------------------------------------------------------
// Reading output
// ---------------------------------------------------------------------------

void PtySession::feed(std::string_view bytes) {
  // The record keeps the bytes as they arrived, before the switches are filtered out and before
  // any conversion to UTF-8.
  output_.append(bytes);
  // A terminal without the alternate screen: the switches are dropped, and
  // an end that may be the start of one is held back for the next read.
  std::string passed;
  if (options_.alternate_screen) {
    passed.assign(bytes);
  } else {
    static constexpr std::string_view kSwitch = "\x1b[?1049";
    held_.append(bytes);
    // A switch is cut only once the byte after its digits has come, since that byte (h for on, l
    // for off) must go too. With "ab", ESC, "[?1049h", "cd" held, eight bytes are erased and
    // "abcd" remains. If the last byte is still due, the loop stops and the step below holds the
    // sequence back.
    for (std::size_t at;
         (at = held_.find(kSwitch)) != std::string::npos && at + kSwitch.size() < held_.size();) {
      held_.erase(at, kSwitch.size() + 1);
    }
    std::size_t keep = 0;
    // Looks for the longest end of the held bytes that is also a beginning of the switch, trying
    // long ones first. After "x", ESC, "[?10" the last five bytes are kept and only "x" is passed
    // on; the next read either completes the switch or releases them.
    for (std::size_t k = std::min(held_.size(), kSwitch.size()); k > 0 && keep == 0; --k) {
      if (held_.compare(held_.size() - k, k, kSwitch.substr(0, k)) == 0) keep = k;
    }
    passed = held_.substr(0, held_.size() - keep);
    held_.erase(0, held_.size() - keep);
  }
  if (!options_.latin1) {
    emulator_.feed(passed);
    return;
  }
  // The emulator reads UTF-8; each ISO 8859-1 byte is the code point it names.
  std::string utf8;
  // Each byte is converted by itself, so it does not matter where a read ends. The byte 0xFC, for
  // example, becomes 0xC3 0xBC.
  for (const char c : passed) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  emulator_.feed(utf8);
}

// Takes what is already there, then waits at most the timeout for more. True does not mean that
// output came: a quiet timeout or an interrupted poll gives true as well. False is passed on from
// read_available.
bool PtySession::pump(milliseconds timeout) {
  if (!program_.read_available()) return false;
  pollfd fd{program_.master_fd(), POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready > 0) return program_.read_available();
  return true;
}

::testing::AssertionResult PtySession::wait_for(const std::function<bool(const PtySession&)>& ready,
                                                std::string_view what, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    program_.read_available();
    // The condition is tested before the deadline and before the closed terminal, so a program
    // that prints the awaited text and ends at once still passes, and even a zero timeout gets one
    // look.
    if (ready(*this)) return ::testing::AssertionSuccess();
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return ::testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what << "\n"
             << dump();
    }
    if (program_.closed()) {
      return ::testing::AssertionFailure()
             << "the program closed its terminal while waiting for " << what << "\n"
             << dump();
    }
    // In slices: a condition may hang on what no output announces (the
    // terminal's modes, a process's state), so it is looked at again soon.
    program_.poll_output(std::min(left, kRecheck));
  }
}

::testing::AssertionResult PtySession::wait_for_text(int row, std::string_view text,
                                                     milliseconds timeout) {
  return wait_for(
      [row, text](const PtySession& s) {
        // Trailing blanks are kept so that a text ending in a space can match at the end of what
        // the row shows.
        return s.row_text(row, true).find(text) != std::string::npos;
      },
      "\"" + std::string(text) + "\" on row " + std::to_string(row), timeout);
}

::testing::AssertionResult PtySession::wait_for_text(std::string_view text, milliseconds timeout) {
  // Each row is searched by itself, so a text that wraps onto the next row is not found.
  return wait_for(
      [text](const PtySession& s) {
        for (int row = 1; row <= s.options_.rows; ++row) {
          if (s.row_text(row, true).find(text) != std::string::npos) return true;
        }
        return false;
      },
      "\"" + std::string(text) + "\" anywhere", timeout);
}

std::optional<ExitStatus> PtySession::wait_exit(milliseconds timeout) {
  return program_.wait_exit(timeout);
}

::testing::AssertionResult PtySession::ends_on(std::string_view keys, milliseconds timeout) {
  type(keys);
  const std::optional<ExitStatus> status = wait_exit(timeout);
  if (!status) {
    return ::testing::AssertionFailure()
           << "the program still runs " << timeout.count() << " ms after the keys that end it\n"
           << dump();
  }
  // Death by signal is told apart first, because the exit code is only meaningful for a program
  // that exited by itself.
  if (!status->exited) {
    return ::testing::AssertionFailure()
           << "the program was ended by signal " << status->signal << "\n"
           << dump();
  }
  if (status->code != 0) {
    return ::testing::AssertionFailure() << "the program ended with status " << status->code << "\n"
                                         << dump();
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Input and signals
// ---------------------------------------------------------------------------

void PtySession::type(std::string_view bytes) {
  // While the program is not reading, its output keeps flowing.
  const int error =
      program_.type(bytes, Clock::now() + kDefaultTimeout, [this] { pump(milliseconds(10)); });
  // The failure is recorded but does not stop the test; the caller goes on and usually fails again
  // at its next wait, with a screen dump.
  if (error != 0) ADD_FAILURE() << "could not type all of the keys: " << std::strerror(error);
}

pid_t PtySession::foreground_group() const { return program_.foreground_group(); }

void PtySession::send_signal(int signal) { program_.send_signal(signal); }

// ---------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------

ScreenCell PtySession::cell(int row, int col) const {
  // Rows and columns count from 1 here, as in the loops of the row functions below.
  const VTermScreenCell raw = emulator_.cell(row, col);
  ScreenCell result;
  int count = 0;
  while (count < VTERM_MAX_CHARS_PER_CELL && raw.chars[count] != 0) ++count;
  result.chars = count == 0 ? std::u32string(U" ") : std::u32string(raw.chars, raw.chars + count);
  // The right half of a wide character holds none of its own.
  if (raw.chars[0] == static_cast<std::uint32_t>(-1)) result.chars.clear();
  // Only the first code point counts, so combining marks do not change the byte. For the right
  // half of a wide character the string is empty, and index 0 then reads its terminating null,
  // which is allowed. Characters the code page lacks become a question mark.
  result.cp437 = unicode_to_cp437(result.chars[0]).value_or('?');
  result.bold = raw.attrs.bold != 0;
  result.blink = raw.attrs.blink != 0;
  result.reverse = raw.attrs.reverse != 0;
  result.underline = raw.attrs.underline != 0;
  int foreground = pc_colour(raw.fg, 7);
  const int background = pc_colour(raw.bg, 0);
  // Bold means the bright half of the palette, so default grey 7 becomes 15. Colours already
  // bright and the unknown -1 stay as they are. This must come before the swap for reverse, so
  // that in a bold reversed cell the brightened colour ends up as the background.
  if (result.bold && foreground >= 0 && foreground < 8) foreground += 8;
  result.foreground = result.reverse ? background : foreground;
  result.background = result.reverse ? foreground : background;
  return result;
}

std::string PtySession::row_text(int row, bool keep_trailing_blanks) const {
  std::string text;
  std::size_t kept = 0;
  for (int col = 1; col <= options_.cols; ++col) {
    const ScreenCell c = cell(row, col);
    for (char32_t ch : c.chars) append_utf8(text, ch);
    // Remembers the length in bytes, not columns, up to the last cell that is not blank, because
    // one cell may add several UTF-8 bytes. Colour is ignored: a blank on a coloured background is
    // still trimmed.
    if (c.chars != U" ") kept = text.size();
  }
  if (!keep_trailing_blanks) text.resize(kept);
  return text;
}

// Gives exactly one byte per column, so column n is at index n - 1, which row_text cannot promise.
std::string PtySession::row_cp437(int row, bool keep_trailing_blanks) const {
  std::string text;
  for (int col = 1; col <= options_.cols; ++col) text += static_cast<char>(cell(row, col).cp437);
  if (!keep_trailing_blanks) {
    const std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
  }
  return text;
}

std::string PtySession::screen_text() const {
  std::string text;
  for (int row = 1; row <= options_.rows; ++row) {
    // Newlines go between rows only, so a 25-row screen has 24 of them, even when its lower rows
    // are empty.
    if (row > 1) text += '\n';
    text += row_text(row);
  }
  return text;
}

namespace {
// The sign is tested first because -1 & 15 is 15, which would pass an unknown colour off as F.
char hex_digit(int colour) { return colour < 0 ? '?' : "0123456789ABCDEF"[colour & 15]; }
}  // namespace

// One hex digit per column, taken after bold and reverse are applied, so the picture shows the
// colours as seen. Blank cells count too.
std::string PtySession::foreground_picture(int row) const {
  std::string picture;
  for (int col = 1; col <= options_.cols; ++col) picture += hex_digit(cell(row, col).foreground);
  return picture;
}

std::string PtySession::background_picture(int row) const {
  std::string picture;
  for (int col = 1; col <= options_.cols; ++col) picture += hex_digit(cell(row, col).background);
  return picture;
}

CursorState PtySession::cursor() const {
  // Any shape other than underline or left bar is reported as a block.
  const int shape = emulator_.cursor_shape();
  return {emulator_.cursor_row(), emulator_.cursor_col(), emulator_.cursor_visible(),
          shape == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
          : shape == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                     : CursorShape::Block,
          emulator_.cursor_blinking()};
}

// Shows the screen as the emulator has it now; output still waiting in the terminal is not read
// first.
std::string PtySession::dump() const {
  std::ostringstream out;
  const CursorState c = cursor();
  out << "screen (cursor row " << c.row << " col " << c.col << (c.visible ? ", shown" : ", hidden")
      << (alternate_screen() ? ", alternate" : "")
      << (program_.exit_status() ? ", program ended" : "") << "):\n";
  for (int row = 1; row <= options_.rows; ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d|", row);
    out << label << row_text(row) << "\n";
  }
  return out.str();
}

// ---------------------------------------------------------------------------
// Terminal modes
// ---------------------------------------------------------------------------

std::string PtySession::stty_string(const termios& modes) {
  // Flags and control characters are joined into one string so that two snapshots of the modes can
  // be compared, and printed on a mismatch, as plain text. The separate speed fields are left out.
  char field[64];
  std::snprintf(field, sizeof field, "%lx:%lx:%lx:%lx", static_cast<unsigned long>(modes.c_iflag),
                static_cast<unsigned long>(modes.c_oflag),
                static_cast<unsigned long>(modes.c_cflag),
                static_cast<unsigned long>(modes.c_lflag));
  std::string text = field;
  for (std::size_t i = 0; i < NCCS; ++i) {
    std::snprintf(field, sizeof field, ":%x", static_cast<unsigned>(modes.c_cc[i]));
    text += field;
  }
  return text;
}

// ---------------------------------------------------------------------------
// ScratchDir
// ---------------------------------------------------------------------------

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "picktune-e2e-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and the path is valid only after it succeeds.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(errno_text("mkdtemp"));
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports failures there instead of throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::write_file(std::string_view name, std::string_view bytes) const {
  // The name should be relative: joining an absolute path would replace the scratch folder.
  // Subfolders are not created, and an existing file is overwritten.
  const std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened also leaves the stream failed, so this one test covers opening
  // as well as writing.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

}  // namespace picktune::e2e
