// SPDX-License-Identifier: MIT
#include "platform/pty_child.h"

#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "console/display.h"
#include "console/text_screen.h"
#include "platform/pty_process.h"
#include "platform/screen_bridge.h"
#include "system/fd.h"

extern char** environ;

namespace picktune {
namespace {

using SteadyClock = std::chrono::steady_clock;

// At most this often is the screen shown while output streams in.
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
// After the child has ended, output still arriving from a process that kept
// the pseudo-terminal open is waited for this long since the last byte.
constexpr int kDrainQuietMs = 100;
// Without a pollable process handle, the child's end is looked for this often.
constexpr int kExitPollMs = 20;
// For this long from its start, a child's output and end are looked for
// without sleeping, when another processor can run the child meanwhile: a
// wake-up from sleep costs tens of microseconds on some machines, as much
// as a short command's own work (the listing, the delete).
constexpr auto kAwakeWait = std::chrono::microseconds(1500);

// Whether this process may run on more than one processor.
bool several_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1;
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

// Tells `on_group` the child's process group now, and 0 on every way out.
class GroupNotice {
 public:
  GroupNotice(const std::function<void(pid_t)>& on_group, pid_t group) : on_group_(on_group) {
    if (on_group_) on_group_(group);
  }
  ~GroupNotice() {
    if (on_group_) on_group_(0);
  }
  GroupNotice(const GroupNotice&) = delete;
  GroupNotice& operator=(const GroupNotice&) = delete;

 private:
  const std::function<void(pid_t)>& on_group_;
};

// The descriptors one poll waits on: the pseudo-terminal's master always,
// the terminal's keys, the process handle and the interpreter's word that
// its command is done while they count.
struct PollSet {
  static constexpr nfds_t kSlots = 4;
  // The slot of a descriptor that is not polled this time.
  static constexpr nfds_t kNoSlot = kSlots;

  std::array<pollfd, kSlots> fds{};
  nfds_t count = 0;
  nfds_t input_slot = kNoSlot;
  nfds_t process_slot = kNoSlot;
  nfds_t done_slot = kNoSlot;

  nfds_t add(int fd, short events) {
    fds[count] = {fd, events, 0};
    return count++;
  }
  short revents(nfds_t slot) const { return slot == kNoSlot ? 0 : fds[slot].revents; }
};

// A running child on its pseudo-terminal: its output goes into the screen,
// the terminal's answers and the keys typed go to it, and the screen is
// shown at most once a frame interval, until the child has ended and its
// output is drained.
class ChildSession {
 public:
  ChildSession(TextScreen& screen, Display& display, int terminal_input_fd)
      : screen_(screen),
        display_(display),
        terminal_input_fd_(terminal_input_fd),
        input_open_(terminal_input_fd >= 0),
        bridge_(screen,
                [this](const char* bytes, std::size_t length) { replies_.append(bytes, length); }) {
    bridge_.start_at(screen.CursorPosition());
  }

  // Follows child `pid` on the pseudo-terminal `master` to its end; with
  // `stay_awake`, without sleeping for its first moments (kAwakeWait).
  // `done`, when open, is the socket an interpreter started ahead tells on
  // that its command is done: from then on the child counts as ended.
  void follow(int master, pid_t pid, bool stay_awake, Fd done) {
    master_ = master;
    pid_ = pid;
    done_ = std::move(done);
    process_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    last_present_ = SteadyClock::now();
    last_output_ = last_present_;
    awake_until_ = stay_awake ? last_present_ + kAwakeWait : last_present_;
    while (master_open_) {
      const auto now = SteadyClock::now();
      if (ended() && quiet_ms(now) >= kDrainQuietMs) break;
      PollSet set = poll_set();
      const int ready = ::poll(set.fds.data(), set.count, now < awake_until_ ? 0 : timeout_ms(now));
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) {
        if (set.revents(0) & (POLLIN | POLLHUP | POLLERR)) master_open_ = pump_output();
        if (master_open_ && (set.revents(0) & POLLOUT)) pass_keys();
        if (set.revents(set.input_slot) & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) read_typed();
        if (set.revents(set.done_slot) & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) read_done();
      }
      check_exit(set);
      if (dirty_ && SteadyClock::now() - last_present_ >= kFrameInterval) present();
    }
  }

  // True when the child's output ended because every holder of the slave
  // side closed it (not because the drain gave up waiting).
  bool released() const { return !master_open_; }
  // True when bytes were written to the child's input.
  bool wrote_input() const { return wrote_input_; }
  // True when the child has been waited for; false when it told that its
  // command is done and it is still ending (it is the caller's to wait for).
  bool reaped() const { return exited_; }

  // Shows the screen as the child left it, the cursor where it left it and
  // hidden, and waits for a child that has closed its side of the terminal
  // but not yet ended, unless it told that its command is done. Returns the
  // keys typed that never reached it. A child
  // whose output has all been shown (a listing written to a file shows
  // none) leaves only the cursor to hide: that waits for the program's next
  // frame, which comes at once, instead of a frame of its own.
  std::string finish() {
    screen_.place_cursor(bridge_.final_position());
    screen_.HideCursor();
    if (dirty_) display_.present(screen_);
    wait_for_end();
    return std::move(keys_);
  }

 private:
  // The child has ended, or told that its command is done.
  bool ended() const { return exited_ || reported_; }

  // Waits for the end of a child that has closed its side of the terminal,
  // or for its word that its command is done, which comes just after: in
  // its first moments without sleeping (kAwakeWait).
  void wait_for_end() {
    while (!ended() && process_) {
      std::array<pollfd, 2> fds{{{process_.get(), POLLIN, 0}, {done_.get(), POLLIN, 0}}};
      const nfds_t count = done_ ? 2 : 1;
      const int ready = ::poll(fds.data(), count, SteadyClock::now() < awake_until_ ? 0 : -1);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      if (count == 2 && fds[1].revents != 0) read_done();
      if (fds[0].revents != 0) break;
    }
    if (reported_) return;
    while (!exited_ && SteadyClock::now() < awake_until_) {
      const pid_t done = ::waitpid(pid_, nullptr, WNOHANG);
      exited_ = done == pid_ || (done < 0 && errno != EINTR);
    }
    if (!exited_) wait_for_pid(pid_);
    exited_ = true;
  }

  // Takes the interpreter's word: one byte. Its end without one (it started
  // another program, or was killed) leaves the child's end to be waited for.
  void read_done() {
    char status = 0;
    const ssize_t n = ::read(done_.get(), &status, 1);
    if (n < 0 && errno == EINTR) return;
    reported_ = n == 1;
    done_.reset();
  }

  long quiet_ms(SteadyClock::time_point now) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - last_output_).count();
  }

  PollSet poll_set() const {
    PollSet set;
    // Keys not passed on before the child ended stay unread.
    const bool to_write = !replies_.empty() || (!ended() && !keys_.empty());
    set.add(master_, static_cast<short>(POLLIN | (to_write ? POLLOUT : 0)));
    if (input_open_ && !ended()) set.input_slot = set.add(terminal_input_fd_, POLLIN);
    if (!ended() && process_) set.process_slot = set.add(process_.get(), POLLIN);
    if (done_) set.done_slot = set.add(done_.get(), POLLIN);
    return set;
  }

  // Until the next frame is due, the next look for the child's end without a
  // process handle, or the end of the drain; -1: no limit.
  int timeout_ms(SteadyClock::time_point now) const {
    int timeout = -1;
    if (dirty_) {
      const auto due = last_present_ + kFrameInterval - now;
      timeout = static_cast<int>(
          std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(due).count()));
    }
    if (!ended() && !process_) {
      timeout = timeout < 0 ? kExitPollMs : std::min(timeout, kExitPollMs);
    }
    if (ended()) {
      const int drain_ms = static_cast<int>(std::max<long>(0, kDrainQuietMs - quiet_ms(now)));
      timeout = timeout < 0 ? drain_ms : std::min(timeout, drain_ms);
    }
    return timeout;
  }

  // Reads what the master has into the screen; false once the child side is
  // closed for good.
  bool pump_output() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        bridge_.feed(buffer, static_cast<std::size_t>(n));
        dirty_ = true;
        last_output_ = SteadyClock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      return false;  // EIO: every holder of the child side has closed it
    }
  }

  // Writes what the master takes: the terminal's answers first, then the
  // keys typed while the child runs.
  void pass_keys() {
    std::string* out = !replies_.empty() ? &replies_ : ended() ? nullptr : &keys_;
    if (out != nullptr && !out->empty()) {
      const ssize_t n = ::write(master_, out->data(), out->size());
      if (n > 0) {
        out->erase(0, static_cast<std::size_t>(n));
        wrote_input_ = true;
      }
    }
  }

  void read_typed() {
    char typed[256];
    const ssize_t n = ::read(terminal_input_fd_, typed, sizeof typed);
    if (n > 0) {
      keys_.append(typed, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      input_open_ = false;
    }
  }

  // Reaps the child once its handle says it has ended (or, without a
  // handle, whenever asked).
  void check_exit(const PollSet& set) {
    if (exited_ || (process_ && set.revents(set.process_slot) == 0)) return;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      exited_ = true;
      // Whatever the child wrote before it ended is in the pseudo-terminal.
      if (master_open_) master_open_ = pump_output();
    }
  }

  void present() {
    display_.present(screen_);
    last_present_ = SteadyClock::now();
    dirty_ = false;
  }

  TextScreen& screen_;
  Display& display_;
  int terminal_input_fd_ = -1;
  int master_ = -1;
  pid_t pid_ = -1;
  Fd process_;
  bool exited_ = false;
  bool master_open_ = true;
  bool input_open_ = false;
  bool dirty_ = false;
  bool wrote_input_ = false;
  SteadyClock::time_point last_present_{};
  SteadyClock::time_point last_output_{};
  SteadyClock::time_point awake_until_{};
  Fd done_;
  bool reported_ = false;
  // Bytes for the child: the terminal's answers to its queries, and keys typed.
  std::string replies_;
  std::string keys_;
  ScreenBridge bridge_;
};

}  // namespace

PtyChild::PtyChild(int terminal_input_fd, Display& display,
                   std::function<void(bool running)> on_running,
                   std::function<void(std::string_view unread)> on_unread,
                   std::function<void()> before_keys, std::function<void(pid_t group)> on_group)
    : terminal_input_fd_(terminal_input_fd),
      display_(display),
      on_running_(std::move(on_running)),
      on_unread_(std::move(on_unread)),
      before_keys_(std::move(before_keys)),
      on_group_(std::move(on_group)),
      several_processors_(several_processors()) {}

StartOutcome PtyChild::run(const std::string& path, const std::vector<std::string>& args,
                           TextScreen& screen) {
  RunningGuard running(on_running_);
  reap_ended();

  // The interpreter started ahead takes the command when it is the one to
  // run it; it writes nothing before it has it, so what it shows is read
  // from the terminal below, from the screen as it stands now.
  Fd done;
  pid_t pid = pty_.hand_ahead(path, args, done);
  if (pid < 0) {
    if (const int error = pty_.prepare(); error != 0) {
      screen.HideCursor();
      return outcome_for_setup_errno(error);
    }
  }

  ChildSession session(screen, display_, terminal_input_fd_);
  screen.ShowCursor(CursorShape::Normal);

  if (pid < 0) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // posix_spawn returns once the program runs or has failed to start (the
    // failed child already reaped), without copying this process's memory.
    const SpawnSettings& settings = pty_.settings();
    if (const int error = ::posix_spawn(&pid, path.c_str(), settings.actions(),
                                        settings.attributes(), argv.data(), environ);
        error != 0) {
      screen.HideCursor();
      return outcome_for_start_errno(error);
    }
  }
  // The screen is shown while the child starts up: its output waits in the
  // pseudo-terminal until it is read below, so nothing it prints can come
  // before this on the terminal.
  display_.present(screen);

  std::string never_passed;
  {
    GroupNotice group(on_group_, pid);
    if (before_keys_) before_keys_();
    session.follow(pty_.master(), pid, several_processors_, std::move(done));
    // Nothing more reaches the screen: it is shown as the child left it while
    // the child, which has closed its side of the terminal, finishes ending.
    never_passed = session.finish();
  }
  if (!session.reaped()) ending_ = pid;

  // What waits in the pseudo-terminal was typed before what never got there.
  std::string unread = pty_.finish(session.released(), session.wrote_input(), bool(on_unread_));
  if (on_unread_) {
    unread += never_passed;
    if (!unread.empty()) on_unread_(unread);
  }
  return StartOutcome::Ran;
}

PtyChild::~PtyChild() { reap_ended(); }

void PtyChild::start_ahead() {
  reap_ended();
  pty_.start_ahead();
}

void PtyChild::reap_ended() {
  if (ending_ > 0) wait_for_pid(std::exchange(ending_, -1));
}

}  // namespace picktune
