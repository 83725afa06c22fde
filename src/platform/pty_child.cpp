#include "platform/pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/display.h"
#include "console/text_screen.h"
#include "dosnames/cp437.h"
#include "system/fd.h"

extern char** environ;

namespace picktune {
namespace {

using Clock = std::chrono::steady_clock;

// At most this often is the screen shown while output streams in.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// After the child has ended, output still arriving from a process that kept
// the pseudo-terminal open is waited for this long since the last byte.
constexpr int kDrainQuietMs = 100;
// Without a pollable process handle, the child's end is looked for this often.
constexpr int kExitPollMs = 20;
// The line discipline's input queue holds at most this many bytes.
constexpr int kInputQueueBytes = 4096;

// ---------------------------------------------------------------------------
// Colours: terminal colours to PC attributes
// ---------------------------------------------------------------------------

// PC colour order (blue is bit 0, red bit 2) against ANSI order (red bit 0,
// blue bit 2): the same three bits with bits 0 and 2 swapped.
int swap_red_blue(int colour) { return (colour & ~5) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// The PC's 16 text colours as a VGA shows them.
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The PC colour nearest to an RGB colour.
int nearest_pc_colour(Rgb rgb) {
  int best = 0;
  long best_distance = LONG_MAX;
  for (int i = 0; i < 16; ++i) {
    const Rgb& p = kPcPalette[static_cast<std::size_t>(i)];
    const long dr = rgb.red - p.red;
    const long dg = rgb.green - p.green;
    const long db = rgb.blue - p.blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// An entry 16-255 of the xterm 256-colour palette as RGB.
Rgb xterm_palette_rgb(int index) {
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return {kLevels[static_cast<std::size_t>(cube / 36)],
          kLevels[static_cast<std::size_t>((cube / 6) % 6)],
          kLevels[static_cast<std::size_t>(cube % 6)]};
}

// A terminal colour as a PC colour 0-15; the defaults are 7 (foreground) and
// 0 (background), as on the PC.
int pc_colour(const VTermColor& colour) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) return 7;
  if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    const int index = colour.indexed.idx;
    if (index < 16) return swap_red_blue(index & 7) | (index & 8);
    return nearest_pc_colour(xterm_palette_rgb(index));
  }
  return nearest_pc_colour({colour.rgb.red, colour.rgb.green, colour.rgb.blue});
}

// The pen the child writes with, as the terminal describes it.
struct Pen {
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  int foreground = 7;  // PC colour 0-15
  int background = 0;  // PC colour 0-15 (only 0-7 can be shown as a background)
};

// The attribute of a printed character: bold brightens the foreground as a
// PC does, reverse video swaps the colours, blink is bit 7.
std::uint8_t glyph_attribute(const Pen& pen) {
  int foreground = pen.foreground;
  int background = pen.background;
  if (pen.bold && foreground < 8) foreground += 8;
  if (pen.reverse) std::swap(foreground, background);
  return static_cast<std::uint8_t>(((background & 7) << 4) | (foreground & 15) |
                                   (pen.blink ? 0x80 : 0));
}

// The attribute of blanks that erasing and scrolling write: the pen's colours,
// without reverse or blink, as a terminal's erase keeps the background.
std::uint8_t blank_attribute(const Pen& pen) {
  return static_cast<std::uint8_t>(((pen.background & 7) << 4) | (pen.foreground & 15));
}

// ---------------------------------------------------------------------------
// The terminal emulator between the child's output and the TextScreen
// ---------------------------------------------------------------------------

// Interprets the child's output with libvterm's state layer and applies every
// effect to the TextScreen at once: glyphs, erasing, scrolling and moving
// rectangles, the cursor. The TextScreen is the only copy of the cells, so a
// scroll by the child moves the program's rows too.
class ScreenBridge {
 public:
  ScreenBridge(TextScreen& screen, std::function<void(const char*, std::size_t)> reply)
      : screen_(screen), reply_(std::move(reply)), vterm_(vterm_new(kScreenRows, kScreenCols)) {
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &ScreenBridge::on_output, this);
    state_ = vterm_obtain_state(vterm_);
    vterm_state_reset(state_, 1);  // before the callbacks: a hard reset erases
    static constexpr VTermStateCallbacks kCallbacks = {
        .putglyph = &ScreenBridge::on_putglyph,
        .movecursor = &ScreenBridge::on_movecursor,
        .scrollrect = &ScreenBridge::on_scrollrect,
        .moverect = &ScreenBridge::on_moverect,
        .erase = &ScreenBridge::on_erase,
        .initpen = &ScreenBridge::on_initpen,
        .setpenattr = &ScreenBridge::on_setpenattr,
        .settermprop = &ScreenBridge::on_settermprop,
        .bell = &ScreenBridge::on_bell,
        .resize = nullptr,
        .setlineinfo = nullptr,
    };
    muted_ = true;
    vterm_state_set_callbacks(state_, &kCallbacks, this);
    muted_ = false;
  }
  ~ScreenBridge() { vterm_free(vterm_); }
  ScreenBridge(const ScreenBridge&) = delete;
  ScreenBridge& operator=(const ScreenBridge&) = delete;

  // Puts the terminal's cursor at the program's print position. Column 81
  // (a full row) becomes column 80 with the wrap pending, so the child's first
  // character starts the next row, as the program's would.
  void start_at(Position where) {
    char move[32];
    const int col = std::min(where.col, kScreenCols);
    const int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", where.row, col);
    muted_ = true;
    feed(move, static_cast<std::size_t>(length));
    if (where.col > kScreenCols) feed("x", 1);  // sets the pending wrap, writes nothing
    muted_ = false;
  }

  void feed(const char* bytes, std::size_t length) { vterm_input_write(vterm_, bytes, length); }

  // Where the child left the cursor: column 81 when its last character
  // filled the row and the wrap is still pending. Probes the terminal, so
  // call it once, after the last output.
  Position final_position() {
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    muted_ = true;
    probe_.reset();
    feed("\x18x", 2);  // CAN ends any unfinished sequence; the glyph shows where the next goes
    muted_ = false;
    const bool pending_wrap = probe_ && (probe_->row != pos.row || probe_->col != pos.col);
    return {pos.row + 1, pending_wrap ? kScreenCols + 1 : pos.col + 1};
  }

 private:
  static ScreenBridge& self(void* user) { return *static_cast<ScreenBridge*>(user); }

  static void on_output(const char* bytes, std::size_t length, void* user) {
    self(user).reply_(bytes, length);
  }

  static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    ScreenBridge& b = self(user);
    if (b.muted_) {
      b.probe_ = pos;
      return 1;
    }
    const std::uint32_t unicode = info->chars[0] == 0 ? U' ' : info->chars[0];
    const std::uint8_t attr = glyph_attribute(b.pen_);
    b.screen_.put_cell(pos.row + 1, pos.col + 1,
                       Cell{unicode_to_cp437(unicode).value_or('?'), attr});
    // A double-width glyph covers the next cell, which shows a blank.
    for (int extra = 1; extra < info->width && pos.col + extra < kScreenCols; ++extra) {
      b.screen_.put_cell(pos.row + 1, pos.col + 1 + extra, Cell{' ', attr});
    }
    return 1;
  }

  static int on_movecursor(VTermPos pos, VTermPos, int, void* user) {
    ScreenBridge& b = self(user);
    if (!b.muted_) b.screen_.place_cursor({pos.row + 1, pos.col + 1});
    return 1;
  }

  static int on_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    ScreenBridge& b = self(user);
    if (b.muted_) return 1;
    const int height = rect.end_row - rect.start_row;
    // Sideways scrolls and scrolls past the whole rectangle are left to
    // libvterm, which turns them into moverect and erase.
    if (rightward != 0 || downward == 0 || std::abs(downward) >= height) return 0;
    b.screen_.scroll_rect(rect.start_row + 1, rect.end_row, rect.start_col + 1, rect.end_col,
                          downward, blank_attribute(b.pen_));
    return 1;
  }

  static int on_moverect(VTermRect dest, VTermRect src, void* user) {
    ScreenBridge& b = self(user);
    if (b.muted_) return 1;
    const int rows = src.end_row - src.start_row;
    const int cols = src.end_col - src.start_col;
    std::vector<Cell> copy;
    copy.reserve(static_cast<std::size_t>(rows * cols));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        copy.push_back(b.screen_.cell(src.start_row + r + 1, src.start_col + c + 1));
      }
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        b.screen_.put_cell(dest.start_row + r + 1, dest.start_col + c + 1,
                           copy[static_cast<std::size_t>(r * cols + c)]);
      }
    }
    return 1;
  }

  static int on_erase(VTermRect rect, int, void* user) {
    ScreenBridge& b = self(user);
    if (b.muted_) return 1;
    b.fill(rect, blank_attribute(b.pen_));
    return 1;
  }

  static int on_initpen(void* user) {
    self(user).pen_ = Pen{};
    return 1;
  }

  static int on_setpenattr(VTermAttr attr, VTermValue* value, void* user) {
    Pen& pen = self(user).pen_;
    switch (attr) {
      case VTERM_ATTR_BOLD:
        pen.bold = value->boolean != 0;
        break;
      case VTERM_ATTR_BLINK:
        pen.blink = value->boolean != 0;
        break;
      case VTERM_ATTR_REVERSE:
        pen.reverse = value->boolean != 0;
        break;
      case VTERM_ATTR_FOREGROUND:
        pen.foreground = pc_colour(value->color);
        break;
      case VTERM_ATTR_BACKGROUND:
        pen.background = pc_colour(value->color);
        break;
      default:
        break;  // underline, italic, strike and fonts have no PC form
    }
    return 1;
  }

  static int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    ScreenBridge& b = self(user);
    if (b.muted_) return 1;
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        if (value->boolean) {
          b.screen_.ShowCursor(CursorShape::Normal);
        } else {
          b.screen_.HideCursor();
        }
        break;
      case VTERM_PROP_ALTSCREEN:
        b.switch_screen(value->boolean != 0);
        break;
      default:
        break;
    }
    return 1;
  }

  static int on_bell(void* user) {
    ScreenBridge& b = self(user);
    if (!b.muted_) b.screen_.Beep();
    return 1;
  }

  void fill(VTermRect rect, std::uint8_t attr) {
    for (int r = rect.start_row; r < rect.end_row; ++r) {
      for (int c = rect.start_col; c < rect.end_col; ++c) {
        screen_.put_cell(r + 1, c + 1, Cell{' ', attr});
      }
    }
  }

  // A full-screen child (an editor, a pager) draws on the alternate screen
  // and expects the rows it found to come back when it leaves it.
  void switch_screen(bool alternate) {
    if (alternate == saved_main_.has_value()) return;
    if (alternate) {
      std::array<Cell, kScreenRows * kScreenCols> cells{};
      for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
          cells[static_cast<std::size_t>((r - 1) * kScreenCols + (c - 1))] = screen_.cell(r, c);
        }
      }
      saved_main_ = cells;
      fill({0, kScreenRows, 0, kScreenCols}, 0x07);
    } else {
      for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
          screen_.put_cell(
              r, c, (*saved_main_)[static_cast<std::size_t>((r - 1) * kScreenCols + (c - 1))]);
        }
      }
      saved_main_.reset();
    }
  }

  TextScreen& screen_;
  std::function<void(const char*, std::size_t)> reply_;
  VTerm* vterm_ = nullptr;
  VTermState* state_ = nullptr;
  Pen pen_{};
  bool muted_ = false;             // set while the bridge feeds its own bytes
  std::optional<VTermPos> probe_;  // where a muted glyph would have gone
  std::optional<std::array<Cell, kScreenRows * kScreenCols>> saved_main_;
};

// ---------------------------------------------------------------------------
// Low-level process and pseudo-terminal handling
// ---------------------------------------------------------------------------

// A failure to set up the pseudo-terminal or the settings the child is
// started with: only a lack of memory counts as one.
StartOutcome outcome_for_setup_errno(int error) {
  return error == ENOMEM ? StartOutcome::NoMemory : StartOutcome::OtherFailure;
}

// The start: no memory for the process or to load the program, the process
// limit reached, or arguments and environment too large for the memory the
// system gives them.
StartOutcome outcome_for_start_errno(int error) {
  return (error == ENOMEM || error == EAGAIN || error == E2BIG) ? StartOutcome::NoMemory
                                                                : StartOutcome::OtherFailure;
}

struct PtyPair {
  Fd master;
  Fd slave;
  std::string slave_name;
};

// Opens a pseudo-terminal of 80 x 25: the master non-blocking, both ends
// closed on exec. Returns the errno on failure.
int open_pty(PtyPair& pty) {
  pty.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (pty.master.get() < 0) return errno;
  if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0) return errno;
  char name[128];
  if (::ptsname_r(pty.master.get(), name, sizeof name) != 0) return errno;
  pty.slave_name = name;
  pty.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (pty.slave.get() < 0) return errno;
  // The emulator decodes UTF-8, so the line discipline erases whole
  // characters, as a UTF-8 terminal's does.
  termios modes{};
  if (::tcgetattr(pty.slave.get(), &modes) == 0) {
    modes.c_iflag |= IUTF8;
    ::tcsetattr(pty.slave.get(), TCSANOW, &modes);
  }
  struct winsize size {};
  size.ws_row = kScreenRows;
  size.ws_col = kScreenCols;
  if (::ioctl(pty.master.get(), TIOCSWINSZ, &size) != 0) return errno;
  return 0;
}

// What the child is started with: it becomes the leader of a new session
// whose controlling terminal is the pseudo-terminal (opening the slave
// without O_NOCTTY as a session leader without one makes it so), takes the
// slave as its standard streams, and has every signal at its default action
// and none blocked, whatever the program had set.
class SpawnSettings {
 public:
  SpawnSettings() = default;
  ~SpawnSettings() {
    if (have_actions_) ::posix_spawn_file_actions_destroy(&actions_);
    if (have_attributes_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // Returns the errno on failure.
  int prepare(const std::string& slave_name) {
    if (const int error = ::posix_spawnattr_init(&attributes_); error != 0) return error;
    have_attributes_ = true;
    // Every signal, the two the C library keeps for its own use (which
    // sigfillset leaves out) too: they would otherwise start ignored.
    sigset_t every;
    std::memset(&every, 0xFF, sizeof every);
    sigset_t none;
    ::sigemptyset(&none);
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (const int error = ::posix_spawnattr_setflags(&attributes_, flags); error != 0) return error;
    if (const int error = ::posix_spawnattr_setsigdefault(&attributes_, &every); error != 0) {
      return error;
    }
    if (const int error = ::posix_spawnattr_setsigmask(&attributes_, &none); error != 0) {
      return error;
    }
    if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) return error;
    have_actions_ = true;
    if (const int error =
            ::posix_spawn_file_actions_addopen(&actions_, 0, slave_name.c_str(), O_RDWR, 0);
        error != 0) {
      return error;
    }
    for (int fd = 1; fd <= 2; ++fd) {
      if (const int error = ::posix_spawn_file_actions_adddup2(&actions_, 0, fd); error != 0) {
        return error;
      }
    }
    return 0;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool have_actions_ = false;
  bool have_attributes_ = false;
};

void wait_for_pid(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The typed form of bytes the line discipline translated on their way in
// under `modes`: with ICRNL the Enter key's CR was queued as LF, with INLCR a
// LF was queued as CR. A byte that either key could have given is taken for
// the one a terminal sends for Enter, CR.
void untranslate_line_ends(std::string& bytes, const termios& modes) {
  const bool lf_was_cr = (modes.c_iflag & ICRNL) && !(modes.c_iflag & IGNCR);
  const bool cr_was_lf = (modes.c_iflag & INLCR) && (modes.c_iflag & (ICRNL | IGNCR));
  for (char& byte : bytes) {
    if (byte == '\n' && lf_was_cr) {
      byte = '\r';
    } else if (byte == '\r' && cr_was_lf) {
      byte = '\n';
    }
  }
}

// Reads what waits in the input queue of the pseudo-terminal `slave_name`
// once its child has ended: the keys the child left unread, in the order
// typed. Whole lines are read in the child's canonical mode first, so that a
// line ended by the end-of-file key gets that key back; then the slave is put
// in raw mode, which makes the unfinished line readable. Empty when the slave
// cannot be opened.
std::string take_unread_input(const std::string& slave_name) {
  Fd slave(::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (slave.get() < 0) return {};
  termios modes{};
  if (::tcgetattr(slave.get(), &modes) != 0) return {};

  std::string unread;
  char buffer[kInputQueueBytes];
  if (modes.c_lflag & ICANON) {
    const auto ends_line = [&modes](char byte) {
      const auto is = [byte](cc_t key) {
        return key != _POSIX_VDISABLE && byte == static_cast<char>(key);
      };
      return byte == '\n' || is(modes.c_cc[VEOL]) || is(modes.c_cc[VEOL2]);
    };
    // Every line takes at least its end from the queue: this many reads at most.
    for (int line = 0; line <= kInputQueueBytes; ++line) {
      const ssize_t n = ::read(slave.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;  // no whole line left
      unread.append(buffer, static_cast<std::size_t>(n));
      // A line ended by the end-of-file key comes without it.
      if ((n == 0 || !ends_line(buffer[n - 1])) && modes.c_cc[VEOF] != _POSIX_VDISABLE) {
        unread += static_cast<char>(modes.c_cc[VEOF]);
      }
    }
  }
  termios raw = modes;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(slave.get(), TCSANOW, &raw) == 0) {
    for (;;) {
      const ssize_t n = ::read(slave.get(), buffer, sizeof buffer);
      if (n > 0) {
        unread.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  untranslate_line_ends(unread, modes);
  return unread;
}

// Calls on_running(true) now and on_running(false) on every way out.
class RunningGuard {
 public:
  explicit RunningGuard(const std::function<void(bool)>& on_running) : on_running_(on_running) {
    if (on_running_) on_running_(true);
  }
  ~RunningGuard() {
    if (on_running_) on_running_(false);
  }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  const std::function<void(bool)>& on_running_;
};

}  // namespace

// ---------------------------------------------------------------------------
// PtyChild
// ---------------------------------------------------------------------------

PtyChild::PtyChild(int terminal_input_fd, Display& display,
                   std::function<void(bool running)> on_running,
                   std::function<void(std::string_view unread)> on_unread)
    : terminal_input_fd_(terminal_input_fd),
      display_(display),
      on_running_(std::move(on_running)),
      on_unread_(std::move(on_unread)) {}

StartOutcome PtyChild::run(const std::string& path, const std::vector<std::string>& args,
                           TextScreen& screen) {
  RunningGuard running(on_running_);

  PtyPair pty;
  if (const int error = open_pty(pty); error != 0) {
    screen.HideCursor();
    return outcome_for_setup_errno(error);
  }

  // Bytes for the child: the terminal's answers to its queries, and keys typed.
  std::string replies;
  std::string keys;
  ScreenBridge bridge(
      screen, [&replies](const char* bytes, std::size_t length) { replies.append(bytes, length); });
  bridge.start_at(screen.CursorPosition());
  screen.ShowCursor(CursorShape::Normal);

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnSettings settings;
  if (const int error = settings.prepare(pty.slave_name); error != 0) {
    screen.HideCursor();
    return outcome_for_setup_errno(error);
  }

  // posix_spawn returns once the program runs or has failed to start (the
  // failed child already reaped), without copying this process's memory.
  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, path.c_str(), settings.actions(), settings.attributes(),
                                      argv.data(), environ);
      error != 0) {
    screen.HideCursor();
    return outcome_for_start_errno(error);
  }
  pty.slave.reset();
  // The screen is shown while the child starts up: its output waits in the
  // pseudo-terminal until it is read below, so nothing it prints can come
  // before this on the terminal.
  display_.present(screen);

  const int master = pty.master.get();
  Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool exited = false;
  bool master_open = true;
  bool input_open = terminal_input_fd_ >= 0;
  bool dirty = false;
  Clock::time_point last_present = Clock::now();
  Clock::time_point last_output = Clock::now();

  // Reads what the master has; false once the child side is closed for good.
  auto read_output = [&]() -> bool {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        bridge.feed(buffer, static_cast<std::size_t>(n));
        dirty = true;
        last_output = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      return false;  // EIO: every holder of the child side has closed it
    }
  };

  while (master_open) {
    const auto now = Clock::now();
    if (exited) {
      const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_output);
      if (quiet.count() >= kDrainQuietMs) break;
    }

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    // Keys not passed on before the child ended stay unread.
    const bool to_write = !replies.empty() || (!exited && !keys.empty());
    fds[count++] = {master, static_cast<short>(POLLIN | (to_write ? POLLOUT : 0)), 0};
    const nfds_t input_slot = (input_open && !exited) ? count++ : 3;
    if (input_slot < 3) fds[input_slot] = {terminal_input_fd_, POLLIN, 0};
    const nfds_t process_slot = (!exited && process.get() >= 0) ? count++ : 3;
    if (process_slot < 3) fds[process_slot] = {process.get(), POLLIN, 0};

    int timeout_ms = -1;
    if (dirty) {
      const auto due = last_present + kFrameInterval - now;
      timeout_ms = static_cast<int>(
          std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(due).count()));
    }
    if (!exited && process.get() < 0) {
      timeout_ms = timeout_ms < 0 ? kExitPollMs : std::min(timeout_ms, kExitPollMs);
    }
    if (exited) {
      const auto left =
          kDrainQuietMs -
          std::chrono::duration_cast<std::chrono::milliseconds>(now - last_output).count();
      const int drain_ms = static_cast<int>(std::max<long>(0, left));
      timeout_ms = timeout_ms < 0 ? drain_ms : std::min(timeout_ms, drain_ms);
    }

    const int ready = ::poll(fds.data(), count, timeout_ms);
    if (ready < 0 && errno != EINTR) break;

    if (ready > 0) {
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) master_open = read_output();
      if (master_open && (fds[0].revents & POLLOUT)) {
        std::string* out = !replies.empty() ? &replies : exited ? nullptr : &keys;
        if (out != nullptr && !out->empty()) {
          const ssize_t n = ::write(master, out->data(), out->size());
          if (n > 0) out->erase(0, static_cast<std::size_t>(n));
        }
      }
      if (input_slot < 3 && (fds[input_slot].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        char typed[256];
        const ssize_t n = ::read(terminal_input_fd_, typed, sizeof typed);
        if (n > 0) {
          keys.append(typed, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          input_open = false;
        }
      }
    }
    if (!exited && (process.get() < 0 || (process_slot < 3 && fds[process_slot].revents))) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno == ECHILD)) {
        exited = true;
        // Whatever the child wrote before it ended is in the pseudo-terminal.
        if (master_open) master_open = read_output();
      }
    }
    if (dirty && Clock::now() - last_present >= kFrameInterval) {
      display_.present(screen);
      last_present = Clock::now();
      dirty = false;
    }
  }
  // Nothing more reaches the screen: it is shown as the child left it while
  // the child, which has closed its side of the terminal, finishes ending.
  screen.place_cursor(bridge.final_position());
  screen.HideCursor();
  display_.present(screen);
  if (!exited) wait_for_pid(pid);

  if (on_unread_) {
    // What waits in the pseudo-terminal was typed before what never got there.
    std::string unread = take_unread_input(pty.slave_name) + keys;
    if (!unread.empty()) on_unread_(unread);
  }
  return StartOutcome::Ran;
}

}  // namespace picktune
