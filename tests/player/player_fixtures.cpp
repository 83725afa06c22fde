// SPDX-License-Identifier: MIT
#include "player/player_fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs the programs under test as child processes, reads back the WAV files and raw recordings
// they leave, and builds small songs and throwaway folders for them. Each process goes through
// spawn, with an environment from child_environment; run_program waits for its child to end, while
// the two servers, BackgroundProgram and Recorder keep a pid that a destructor or stop() ends
// through stop_process. The server constructors report failure through why_not_ instead of
// throwing, and set ready_ once the server answers. PulseServer and JackServer offer client_env,
// which a client needs to reach that server and not the one of the desktop.
extern char** environ;

namespace picktune::test {
namespace {

using Clock = std::chrono::steady_clock;

// A variable set to the empty string counts as unset, so the fallback applies to both.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The test's environment with `set` applied over it and `unset` removed.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& set,
    const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  // The '=' must follow the name directly, so HOME matches "HOME=/x" but not "HOMEPAGE=/x".
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  };
  // An inherited entry that `set` names is dropped here too, or the child would get the variable
  // twice. As `set` is appended last, a name in both lists ends up set.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool drop = false;
    for (const auto& name : unset) drop = drop || named(entry, name);
    for (const auto& [name, value] : set) drop = drop || named(entry, name);
    if (!drop) env.push_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

// The pointers borrow from `strings`, which must outlive them and stay unchanged. The closing null
// ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with the given environment, folder and descriptors for
// standard input, output and error (-1: /dev/null).
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env,
            const std::filesystem::path& cwd, int in_fd, int out_fd, int err_fd) {
  // All memory is prepared before the fork, so the child makes only plain system calls until
  // execve. The parent returns at once with the pid, or -1 when the fork failed.
  auto arg_pointers = pointers(argv);
  auto env_pointers = pointers(env);
  std::string folder = cwd.string();
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // dup2 clears close-on-exec on the copies 0, 1 and 2, so these survive execve while the caller's
  // O_CLOEXEC originals close. The child then leads a process group of its own, which lets
  // run_program kill it together with its children.
  int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(in_fd >= 0 ? in_fd : null_fd, 0);
  ::dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  ::dup2(err_fd >= 0 ? err_fd : null_fd, 2);
  ::setpgid(0, 0);
  // An empty folder keeps the current one. The folder changes before execve, so a relative program
  // path is looked up from there. Exit code 126 means the folder could not be entered, 127 that
  // the program could not be started.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
  ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
  ::_exit(127);
}

}  // namespace

std::string player_path() { return env_or("PICKTUNE_BUILD_DIR", ".") + "/libexec/picktune/play"; }
std::string play_command_path() { return env_or("PICKTUNE_BUILD_DIR", ".") + "/picktune-play"; }

std::filesystem::path demo_songs_folder() {
  // The source folder is also built in: the demo song tests are listed
  // (one per song) when the test program is run to find its tests.
  return std::filesystem::path(env_or("PICKTUNE_SOURCE_DIR", PICKTUNE_TEST_SOURCE_DIR)) / "songs";
}

RunResult render(const std::filesystem::path& folder, const std::string& name,
                 const std::filesystem::path& wav,
                 std::vector<std::pair<std::string, std::string>> env) {
  RunOptions options;
  options.args = {name};
  options.cwd = folder;
  options.env = std::move(env);
  options.env.emplace_back("PICKTUNE_AUDIO_FILE", wav.string());
  // A sound font given by the caller wins; the test one is added only when there is none.
  if (std::none_of(options.env.begin(), options.env.end(),
                   [](const auto& e) { return e.first == "PICKTUNE_SOUNDFONT"; })) {
    options.env.emplace_back("PICKTUNE_SOUNDFONT", kTestSoundfont);
  }
  return run_program(player_path(), options);
}

// Collects both outputs until their pipes close, then reaps the child. One deadline, counted from
// just before the start, covers both phases; past it the whole process group is killed and
// `finished` is false.
RunResult run_program(const std::string& program, const RunOptions& options) {
  RunResult result;
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  auto start = Clock::now();
  // The write ends are closed in the parent straight afterwards. While it held a copy, the reads
  // below would never see the end of the output.
  pid_t pid = spawn(argv, child_environment(options.env, options.unset_env), options.cwd, -1,
                    out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  auto deadline = start + options.timeout;
  // Both pipes are watched in one loop: reading one to its end first could leave the child blocked
  // on the other once that is full.
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  bool killed = false;
  while (open_pipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The negative pid addresses the process group, so helpers the program started, which may hold
    // the pipes open, die too.
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    // A timeout returns 0 and falls through to the next round, where no time is left and the kill
    // follows.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a closed pipe stays in the array without waking the
        // loop again.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // Only pipes still open after a kill or a failed poll are left to close here.
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  // A program can close its outputs and still run on, so its exit is polled for every 5 ms rather
  // than waited for without limit.
  if (!killed) {
    // The pipes closed; the program is ending. Wait for it within the deadline.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(-pid, SIGKILL);
        killed = true;
        break;
      }
      ::poll(nullptr, 0, 5);
    }
  }
  // Without a kill, the loop above has already reaped the child and filled `status`; a second wait
  // would find nothing.
  if (killed) ::waitpid(pid, &status, 0);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  result.finished = !killed;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// A file that can't be opened gives nullopt, an empty one an empty string.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

namespace {

// Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 44 AC 00 00 gives
// 0xAC44, 44100. The caller makes sure four bytes are there.
std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The cast to 16 bits brings the sign back: FF FF is 65535 before it and -1 after.
int le16s(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(b[at]) |
                                   static_cast<unsigned char>(b[at + 1]) << 8);
}

// Peak and last audible frame of interleaved 16-bit samples.
void scan_samples(const std::string& b, std::size_t from, std::size_t bytes, WavInfo& info) {
  // fluidsynth dithers its 16-bit output, so silence is +-1 or so.
  constexpr int kAudible = 4;
  constexpr int kLoud = 32;  // -60 dBFS of 32767
  std::size_t samples = bytes / 2;
  std::uint64_t last = 0, last_loud = 0;
  // `i` counts single samples, so dividing by the channels gives the frame: stereo sample 88201 is
  // in frame 44100, one second in at 44100 Hz. `info` must hold the channels and the rate before
  // the call.
  for (std::size_t i = 0; i < samples; ++i) {
    // The magnitude is an int, so the lowest sample, -32768, gives 32768 without overflow.
    int magnitude = std::abs(le16s(b, from + 2 * i));
    info.peak = std::max(info.peak, magnitude);
    if (magnitude > kAudible) last = i / static_cast<std::size_t>(info.channels);
    if (magnitude > kLoud) last_loud = i / static_cast<std::size_t>(info.channels);
  }
  info.frames = samples / static_cast<std::size_t>(info.channels);
  // A recording with nothing above a threshold reports 0 s, the same as one audible only in its
  // first frame.
  info.last_audible_s = static_cast<double>(last) / info.rate;
  info.last_loud_s = static_cast<double>(last_loud) / info.rate;
}

}  // namespace

// Walks the RIFF chunks from byte 12, after the file header, skipping those it doesn't know. The
// format must come before the data; a file without both, or not of 16 bits, gives nullopt.
std::optional<WavInfo> read_wav(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes || bytes->size() < 12 || bytes->compare(0, 4, "RIFF") != 0 ||
      bytes->compare(8, 4, "WAVE") != 0) {
    return std::nullopt;
  }
  const std::string& b = *bytes;
  WavInfo info;
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    std::string id = b.substr(pos, 4);
    std::size_t length = le32(b, pos + 4);
    std::size_t body = pos + 8;
    if (id == "fmt " && length >= 16 && body + 16 <= b.size()) {
      info.channels = le16s(b, body + 2);
      info.rate = static_cast<int>(le32(b, body + 4));
      if (le16s(b, body + 14) != 16) return std::nullopt;
    } else if (id == "data" && info.channels > 0) {
      info.data_at = body;
      // The length in the header may exceed what the file holds, so the scan stops at the end of
      // the file.
      scan_samples(b, body, std::min(length, b.size() - body), info);
      return info;
    }
    // Chunks are padded to an even length and the padding isn't counted: a body of 5 bytes moves
    // on by 6.
    pos = body + length + (length & 1);
  }
  return std::nullopt;
}

// Returns the first data chunk as interleaved samples without looking at the format chunk. A
// missing file, a file that isn't RIFF and one without samples all give an empty vector.
std::vector<std::int16_t> wav_samples(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes || bytes->size() < 12 || bytes->compare(0, 4, "RIFF") != 0) return {};
  const std::string& b = *bytes;
  for (std::size_t pos = 12; pos + 8 <= b.size();) {
    std::size_t length = le32(b, pos + 4);
    std::size_t body = pos + 8;
    if (b.compare(pos, 4, "data") == 0) {
      std::vector<std::int16_t> samples(std::min(length, b.size() - body) / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(le16s(b, body + 2 * i));
      }
      return samples;
    }
    pos = body + length + (length & 1);
  }
  return {};
}

// For samples without a header, in the format Recorder asks parec for. A stereo frame is 4 bytes
// and a cut-off last one is dropped: 10 bytes count as 8, two frames.
WavInfo raw_stereo_info(const std::string& bytes) {
  WavInfo info;
  info.channels = 2;
  info.rate = 44100;
  scan_samples(bytes, 0, bytes.size() & ~std::size_t{3}, info);
  return info;
}

void write_song(const std::filesystem::path& path, const midi::SongWriter& song) {
  if (!song.write(path.string())) throw std::runtime_error("cannot write " + path.string());
}

// At 120 beats a minute a beat of 480 ticks lasts half a second, so 4 beats make a song of 2 s.
// Keys climb from 60 to 67 and start over; each note ends 80 ticks before the next beat.
midi::SongWriter simple_song(int beats, const char* title) {
  midi::SongWriter song(0, 480);
  auto& track = song.add_track().name(title).tempo_bpm(120).program(0, 0);
  for (int beat = 0; beat < beats; ++beat) {
    track.note(0, 60 + (beat % 8), 100, static_cast<std::uint32_t>(beat * 480), 400);
  }
  track.end_at(static_cast<std::uint32_t>(beats * 480));
  return song;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "picktune-play-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in place, so `pattern` holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

PulseServer::PulseServer() {
  const std::string program = "/usr/bin/pulseaudio";
  if (::access(program.c_str(), X_OK) != 0) {
    why_not_ = "pulseaudio is not installed (scripts/deps.sh test installs it)";
    return;
  }
  std::filesystem::create_directories(folder_ / "run");
  std::filesystem::create_directories(folder_ / "home");
  const std::string socket = (folder_ / "run" / "native").string();
  // With -n the server loads no default script, only the two modules named here. The null sink
  // needs no sound card, and the log goes to the file that the failure message quotes.
  std::vector<std::string> argv{program,
                                "-n",
                                "--daemonize=no",
                                "--exit-idle-time=-1",
                                "--system=false",
                                "--use-pid-file=no",
                                "--disable-shm=yes",
                                "--log-target=stderr",
                                "-L",
                                "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                "-L",
                                "module-null-sink sink_name=picktune_test rate=44100 channels=2"};
  int log =
      ::open((folder_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = spawn(argv, child_environment(client_env(), {"PULSE_SINK", "PULSE_SOURCE"}), {}, -1, log,
               log);
  ::close(log);

  // Ready once its socket accepts a connection.
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped, and its pid may be reused, so the destructor must not signal it.
      pid_ = -1;
      auto text = read_file(folder_ / "server.log").value_or("");
      why_not_ = "pulseaudio ended at once: " + text.substr(0, 400);
      return;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) {
      ready_ = true;
      return;
    }
    ::poll(nullptr, 0, 20);
  }
  // The server may still be running here; pid_ is kept so that the destructor stops it.
  why_not_ = "pulseaudio did not open its socket within 15 s";
}

namespace {
// Sends `signal` to `pid` and reaps it, killing it outright when it has not
// ended within `timeout`.
void stop_process(pid_t pid, int signal, std::chrono::seconds timeout) {
  ::kill(pid, signal);
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // SIGKILL can't be caught, so the wait after it needs no time limit.
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
}
}  // namespace

PulseServer::~PulseServer() {
  // The check matters beyond tidiness: kill with pid -1 would signal every process the user may
  // signal.
  if (pid_ > 0) stop_process(pid_, SIGTERM, std::chrono::seconds(5));
}

std::vector<std::pair<std::string, std::string>> PulseServer::client_env() const {
  // The constructor gives these to the server as well. The socket path must stay the one it passes
  // to the protocol module, or clients look in the wrong place.
  return {{"PULSE_SERVER", "unix:" + (folder_ / "run" / "native").string()},
          {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
          {"HOME", (folder_ / "home").string()},
          {"PULSE_COOKIE", (folder_ / "home" / "cookie").string()}};
}

// The process id in the name keeps test programs running side by side from asking for the same
// server. jack_lsp is needed too, since connections() tells when the server is ready.
JackServer::JackServer() : name_("picktune-test-" + std::to_string(::getpid())) {
  const std::string program = "/usr/bin/jackd";
  if (::access(program.c_str(), X_OK) != 0 || ::access("/usr/bin/jack_lsp", X_OK) != 0) {
    why_not_ = "jackd is not installed (scripts/deps.sh test installs jackd2)";
    return;
  }
  // Synchronous: each period waits for every client, so on a busy machine
  // no MIDI message between two clients is lost or comes a period late.
  std::vector<std::string> argv{program, "--no-realtime", "-S", "-n", name_, "-d", "dummy",
                                "-r",    "44100",         "-p", "512"};
  auto deadline = Clock::now() + std::chrono::seconds(30);
  // Each round starts a new server and gives it 10 s. Only a refusal because too many are active
  // leads to another round; other failures end the attempt.
  while (Clock::now() < deadline) {
    // The log is truncated for each round, so the text searched below belongs to this server
    // alone.
    int log =
        ::open((folder_ / "jackd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ =
        spawn(argv, child_environment({{"HOME", folder_.path().string()}}, {"JACK_DEFAULT_SERVER"}),
              {}, -1, log, log);
    ::close(log);
    auto ready_by = Clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (Clock::now() < ready_by) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        ended = true;
        break;
      }
      // A server that isn't up yet gives a listing without this port, so the loop just asks again.
      if (connections().find("system:playback_1") != std::string::npos) {
        ready_ = true;
        return;
      }
      ::poll(nullptr, 0, 50);
    }
    const std::string log_text = read_file(folder_ / "jackd.log").value_or("");
    // As many servers as JACK runs: wait for one to end.
    if (ended && log_text.find("Too many servers already active") != std::string::npos) {
      ::poll(nullptr, 0, 500);
      continue;
    }
    // If the server hasn't ended, pid_ still holds it and the destructor stops it.
    why_not_ = ended ? "jackd ended at once: " + log_text.substr(0, 400)
                     : "jackd did not show its ports within 10 s";
    return;
  }
  why_not_ = "JACK had as many servers as it runs for 30 s";
}

JackServer::~JackServer() {
  if (pid_ > 0) stop_process(pid_, SIGTERM, std::chrono::seconds(15));
}

std::string JackServer::connections() const {
  RunOptions options;
  options.args = {"-s", name_, "-c"};
  // Without the first variable, asking could start a server instead of finding that there is none.
  options.env = {{"JACK_NO_START_SERVER", "1"}, {"HOME", folder_.path().string()}};
  options.timeout = std::chrono::milliseconds(3000);
  return run_program("/usr/bin/jack_lsp", options).out;
}

std::vector<std::pair<std::string, std::string>> JackServer::client_env() const {
  return {{"JACK_DEFAULT_SERVER", name_},
          {"JACK_NO_START_SERVER", "1"},
          {"HOME", folder_.path().string()}};
}

BackgroundProgram::BackgroundProgram(std::vector<std::string> argv,
                                     const std::vector<std::pair<std::string, std::string>>& env) {
  int out = ::open((folder_ / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Both outputs share one descriptor and so one file position, which keeps their text in the
  // order written. The program needs a path, as execve doesn't search PATH.
  pid_ = spawn(std::move(argv), child_environment(env, {}), {}, -1, out, out);
  ::close(out);
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) stop_process(pid_, SIGTERM, std::chrono::seconds(3));
}

std::string BackgroundProgram::output() const { return read_file(folder_ / "output").value_or(""); }

// Not const because it reaps: once the program has ended, pid_ becomes -1 and the destructor
// leaves it alone.
bool BackgroundProgram::running() {
  int status = 0;
  if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
  return pid_ > 0;
}

Recorder::Recorder(const PulseServer& server, const std::filesystem::path& file) : file_(file) {
  int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> argv{"/usr/bin/parec",   "-d",           PulseServer::kMonitor,
                                "--format=s16le",   "--rate=44100", "--channels=2",
                                "--latency-msec=20"};
  // The samples go to the file through standard output; parec's own messages go to /dev/null and
  // can't mix with them.
  pid_ = spawn(argv, child_environment(server.client_env(), {}), {}, -1, out, -1);
  ::close(out);
}

Recorder::~Recorder() { stop(); }

bool Recorder::wait_started(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    std::error_code ignored;
    if (std::filesystem::file_size(file_, ignored) > 0) return true;
    ::poll(nullptr, 0, 10);
  }
  return false;
}

// Ends the recording before reading the file, so no more samples are added. Later calls, the
// destructor's among them, find no pid and only read the file again.
std::string Recorder::stop() {
  if (pid_ > 0) {
    stop_process(pid_, SIGINT, std::chrono::seconds(3));
    pid_ = -1;
  }
  return read_file(file_).value_or("");
}

// Joins the lines of a message with spaces, so "a\nb\n" becomes "a b". It also checks the form:
// text without a final newline, or with a line over 80 bytes, gives an empty string, which fails a
// comparison with the expected message.
std::string one_message(const std::string& err) {
  if (err.empty() || err.back() != '\n') return "";
  std::string message;
  for (std::size_t start = 0; start < err.size();) {
    // The text is known to end in a newline, so a match is found each time.
    const std::size_t end = err.find('\n', start);
    if (end - start > 80) return "";
    message += (message.empty() ? "" : " ") + err.substr(start, end - start);
    start = end + 1;
  }
  return message;
}

}  // namespace picktune::test
