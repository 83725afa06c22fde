// SPDX-License-Identifier: MIT
// The player against the fluidsynth program on the same songs, soundfont and
// settings (`fluidsynth -ni -F out.wav -r 44100 SF2 SONG`; both at gain 0.2,
// 16 MIDI channels, blocks of 64 frames, 16-bit WAV), as two figures:
//  - the fixed cost: from the start of the program to its first audio block
//    in the WAV file (the file growing past its 44-byte header, looked at
//    every 0.2 ms);
//  - the render rate: seconds of audio written per second of processor time
//    over the same stretch of the same song, its 5th to its 65th second, on
//    songs of more than a minute written here with the song writer (a band
//    at 120 beats per minute; sustained strings and organ chords). The
//    stretch leaves out the start and the ending, where the player stops
//    with the sound and fluidsynth renders seconds of fading reverb more,
//    which are cheap and would flatter its rate.
// The render rate is taken with the two programs running at once, both
// pinned to the same processor: they take turns by the scheduler's time
// slices and so meet the machine's load alike, moment by moment (run one
// after the other on a shared machine, a run's rate swings by a third
// either way with what else runs). Each program's time is its rendering
// thread's (its main thread's) processor time, read from /proc/PID/schedstat
// as its file's size passes the stretch's ends (looked at every 0.2 ms).
// The fixed cost, and a note with the rate in wall time, come from runs of
// each program alone, one after the other, on the same processor.
// Every run takes the processor idlest at its start, and who goes first
// alternates run by run; the rows give the medians and the min/median/max
// of the per-run ratios. PLAYER_RUNS sets the runs (7).
//   player_speed <build folder> [soundfont]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_table.h"
#include "bench/pty_program.h"
#include "midi_writer.h"

extern char** environ;

namespace picktune::bench {
namespace {

using midi::SongWriter;
using midi::TrackWriter;

constexpr int kTicks = 480;
constexpr std::size_t kWavHeader = 44;

// About 80 s at 120 bpm: melody, chords, bass and drums, 40 bars. (Each
// track is filled before the next is added: adding one moves the others.)
void write_band_song(const std::filesystem::path& path) {
  SongWriter song(1, kTicks);
  song.add_track().tempo_bpm(120).name("Band");
  constexpr std::uint32_t kBars = 40;
  const int roots[] = {48, 53, 55, 48, 57, 53, 55, 55};
  const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12};
  const auto bar_start = [](std::uint32_t bar) { return bar * 4 * kTicks; };
  TrackWriter& melody = song.add_track().program(0, 0);
  for (std::uint32_t bar = 0; bar < kBars; ++bar) {
    for (std::uint32_t e = 0; e < 8; ++e) {
      const int key = 72 + scale[(bar * 3 + e * 5) % 8];
      melody.note(0, key, 90, bar_start(bar) + e * kTicks / 2, kTicks / 2);
    }
  }
  TrackWriter& chords = song.add_track().program(1, 4);
  for (std::uint32_t bar = 0; bar < kBars; ++bar) {
    for (int interval : {0, 4, 7, 12}) {
      chords.note(1, roots[bar % 8] + 12 + interval, 70, bar_start(bar), 4 * kTicks);
    }
  }
  TrackWriter& bass = song.add_track().program(2, 33);
  for (std::uint32_t bar = 0; bar < kBars; ++bar) {
    for (std::uint32_t q = 0; q < 4; ++q) {
      bass.note(2, roots[bar % 8] - 12 + (q % 2 ? 7 : 0), 95, bar_start(bar) + q * kTicks, kTicks);
    }
  }
  TrackWriter& drums = song.add_track();
  for (std::uint32_t bar = 0; bar < kBars; ++bar) {
    for (std::uint32_t q = 0; q < 4; ++q) {
      const std::uint32_t at = bar_start(bar) + q * kTicks;
      drums.note(9, q % 2 ? 38 : 36, 100, at, kTicks / 4);
      drums.note(9, 42, 70, at, kTicks / 4);
      drums.note(9, 42, 60, at + kTicks / 2, kTicks / 4);
    }
  }
  if (!song.write(path.string())) throw std::runtime_error("cannot write " + path.string());
}

// About 70 s at 60 bpm: strings and organ holding six-note chords.
void write_chords_song(const std::filesystem::path& path) {
  SongWriter song(1, kTicks);
  song.add_track().tempo_bpm(60).name("Chords");
  constexpr std::uint32_t kBars = 17;
  const int roots[] = {45, 50, 43, 48, 41, 46, 52, 45};
  const int intervals[] = {0, 7, 12, 16, 19, 24};
  TrackWriter& strings = song.add_track().program(0, 48);
  for (std::uint32_t bar = 0; bar < kBars; ++bar) {
    for (int interval : intervals) {
      strings.note(0, roots[bar % 8] + interval, 80, bar * 4 * kTicks, 4 * kTicks);
    }
  }
  TrackWriter& organ = song.add_track().program(1, 19);
  for (std::uint32_t bar = 0; bar < kBars; ++bar) {
    for (int interval : intervals) {
      organ.note(1, roots[bar % 8] + 12 + interval, 60, bar * 4 * kTicks + kTicks, 3 * kTicks);
    }
  }
  if (!song.write(path.string())) throw std::runtime_error("cannot write " + path.string());
}

// Seconds of audio in a 16-bit stereo WAV at 44,100 frames per second: the
// size of its data chunk.
double wav_seconds(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[12];
  if (!in.read(header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0) {
    throw std::runtime_error(path.string() + " is not a WAV file");
  }
  for (;;) {
    char chunk[8];
    if (!in.read(chunk, sizeof chunk)) throw std::runtime_error(path.string() + ": no data");
    const std::uint32_t size =
        static_cast<unsigned char>(chunk[4]) | static_cast<unsigned char>(chunk[5]) << 8 |
        static_cast<unsigned char>(chunk[6]) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(chunk[7])) << 24;
    if (std::memcmp(chunk, "data", 4) == 0) return size / (44100.0 * 4);
    in.seekg(size + (size & 1), std::ios::cur);
  }
}

constexpr double kStretchFrom_s = 5;
constexpr double kStretchTo_s = 65;
constexpr double kBytesPerSecond = 44100.0 * 4;

struct Render {
  double first_block_us = 0;  // start to the first audio block
  double stretch_us = 0;      // writing the stretch
  double audio_s = 0;         // the whole file
};

// The processor time the main thread of `pid` has had, in nanoseconds
// (the first field of /proc/PID/schedstat); nullopt once it is gone.
std::optional<double> thread_cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  if (!(in >> ns)) return std::nullopt;
  return ns;
}

// The processors this benchmark may use.
cpu_set_t allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_getaffinity");
  return set;
}

// Idle time so far of every processor, in clock ticks, by number (/proc/stat).
std::vector<long long> idle_ticks() {
  std::ifstream in("/proc/stat");
  std::vector<long long> idle;
  std::string name;
  while (in >> name) {
    long long fields[5] = {};  // user nice system idle iowait
    if (name.rfind("cpu", 0) == 0 && name.size() > 3 &&
        in >> fields[0] >> fields[1] >> fields[2] >> fields[3] >> fields[4]) {
      const auto cpu = static_cast<std::size_t>(std::atoi(name.c_str() + 3));
      if (idle.size() <= cpu) idle.resize(cpu + 1, 0);
      idle[cpu] = fields[3] + fields[4];
    }
    in.ignore(1 << 12, '\n');
  }
  return idle;
}

// Of the processors in `allowed`, the one idlest over the next 100 ms.
int idlest_processor(const cpu_set_t& allowed) {
  const std::vector<long long> before = idle_ticks();
  const timespec pause{0, 100'000'000};
  ::nanosleep(&pause, nullptr);
  const std::vector<long long> after = idle_ticks();
  int best = -1;
  long long best_idle = -1;
  for (std::size_t cpu = 0; cpu < after.size() && cpu < before.size(); ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (after[cpu] - before[cpu] > best_idle) {
      best_idle = after[cpu] - before[cpu];
      best = static_cast<int>(cpu);
    }
  }
  return best;
}

// A program to run: its arguments, the variables added to this
// environment, the WAV file it writes.
struct Program {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::filesystem::path wav;
};

// Starts `program`, its output thrown away. With `processor` >= 0 it runs
// on that processor alone and this benchmark on the others of `allowed`.
pid_t spawn(const Program& program, const cpu_set_t& allowed, int processor) {
  const auto& [argv, env, wav] = program;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_copy = argv;
  for (std::string& arg : arg_copy) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);

  // The child takes this process's processors: the chosen one alone while it starts.
  cpu_set_t others = allowed;
  if (processor >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    ::sched_setaffinity(0, sizeof one, &one);
    CPU_CLR(processor, &others);
    if (CPU_COUNT(&others) == 0) others = allowed;
  }
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  if (processor >= 0) ::sched_setaffinity(0, sizeof others, &others);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

constexpr off_t size_at(double seconds) {
  return static_cast<off_t>(kWavHeader + seconds * kBytesPerSecond);
}

// The size of the WAV file `pid` writes to `wav`, -1 while there is none.
// The fluidsynth program writes it in place; the player writes a new file
// without a name (or under a hidden one) and gives it the name when
// complete, so it is found among the player's open files. `seen` keeps the
// file once found.
off_t written_size(const std::filesystem::path& wav, pid_t pid, std::string& seen) {
  struct stat st {};
  if (!seen.empty() && ::stat(seen.c_str(), &st) == 0) return st.st_size;
  if (::stat(wav.c_str(), &st) == 0) return st.st_size;
  const std::string folder = wav.parent_path().string() + "/";
  const std::string hidden = folder + "." + wav.filename().string() + ".";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    char target[4096];
    const ssize_t n = ::readlink(entry.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string_view to(target, static_cast<std::size_t>(n));
    if ((to.starts_with(folder + "#") || to.starts_with(hidden)) &&
        ::stat(entry.path().c_str(), &st) == 0) {
      seen = entry.path().string();
      return st.st_size;
    }
  }
  return -1;
}

// Waits for `pid` to end; true when it ended well.
bool ended_well(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `program` alone and times its writing of its WAV file.
Render render(const Program& program, const cpu_set_t& allowed, int processor) {
  const auto& [argv, env, wav] = program;
  std::filesystem::remove(wav);
  const auto start = BenchClock::now();
  const pid_t pid = spawn(program, allowed, processor);
  // Its first block: the file grown past its header (looked at every 0.2 ms).
  std::optional<BenchClock::time_point> first_block;
  std::string seen;
  int status = 0;
  bool ended = false;
  const timespec pause{0, 200000};
  while (!first_block && !ended) {
    if (written_size(wav, pid, seen) > static_cast<off_t>(kWavHeader)) {
      first_block = BenchClock::now();
      break;
    }
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) ::nanosleep(&pause, nullptr);
  }
  // The stretch: the moments the file's size passes its two ends.
  std::optional<BenchClock::time_point> from, to;
  while (first_block && !to && !ended) {
    const off_t size = written_size(wav, pid, seen);
    if (!from && size >= size_at(kStretchFrom_s)) from = BenchClock::now();
    if (size >= size_at(kStretchTo_s)) to = BenchClock::now();
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!to && !ended) ::nanosleep(&pause, nullptr);
  }
  while (!ended && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !first_block || !from || !to) {
    throw std::runtime_error(
        argv[0] + " did not render " + wav.string() + " to its 65th second (status " +
        std::to_string(status) + (first_block ? "" : ", no first block") +
        (from ? "" : ", no 5th second") + (to ? "" : ", no 65th second") + ")");
  }
  return {micros(start, *first_block), micros(*from, *to), wav_seconds(wav)};
}

// Runs the two programs at once on one processor, `first` started first,
// and returns the processor time each one's rendering thread was given
// while it wrote the stretch, in microseconds. Sharing the processor, the
// two take turns by the scheduler's time slices and so meet the machine's
// load alike, moment by moment.
std::array<double, 2> render_pair(const std::array<Program, 2>& programs, std::size_t first,
                                  const cpu_set_t& allowed, int processor) {
  struct Child {
    pid_t pid = -1;
    std::string seen;
    std::optional<double> from_ns, to_ns;
    bool ended = false;
    bool ended_well = false;
  };
  std::array<Child, 2> children;
  for (const Program& program : programs) std::filesystem::remove(program.wav);
  for (std::size_t k : {first, 1 - first}) children[k].pid = spawn(programs[k], allowed, processor);
  const auto done = [](const Child& child) { return child.to_ns || child.ended; };
  while (!done(children[0]) || !done(children[1])) {
    for (std::size_t k = 0; k < 2; ++k) {
      Child& child = children[k];
      if (done(child)) continue;
      const off_t size = written_size(programs[k].wav, child.pid, child.seen);
      if (!child.from_ns && size >= size_at(kStretchFrom_s)) {
        child.from_ns = thread_cpu_ns(child.pid);
      }
      if (size >= size_at(kStretchTo_s)) child.to_ns = thread_cpu_ns(child.pid);
      int status = 0;
      if (!child.to_ns && ::waitpid(child.pid, &status, WNOHANG) == child.pid) {
        child.ended = true;
        child.ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
    }
    const timespec pause{0, 200000};
    ::nanosleep(&pause, nullptr);
  }
  std::array<double, 2> cpu_us{};
  for (std::size_t k = 0; k < 2; ++k) {
    Child& child = children[k];
    if (!child.ended) child.ended_well = ended_well(child.pid);
    if (!child.ended_well || !child.from_ns || !child.to_ns) {
      throw std::runtime_error(programs[k].argv[0] + " did not render " + programs[k].wav.string() +
                               " to its 65th second");
    }
    cpu_us[k] = (*child.to_ns - *child.from_ns) * 1e-3;
  }
  return cpu_us;
}

int run(const std::filesystem::path& build_dir, const std::string& soundfont) {
  const char* runs_text = std::getenv("PLAYER_RUNS");
  const int runs = runs_text != nullptr && std::atoi(runs_text) > 0 ? std::atoi(runs_text) : 7;
  const std::string player = (build_dir / "libexec/picktune/play").string();
  const cpu_set_t allowed = allowed_processors();
  const bool pin = CPU_COUNT(&allowed) > 1;
  SongFolder work(0);
  const std::filesystem::path band = work.path() / "BAND.MID";
  const std::filesystem::path chords = work.path() / "CHORDS.MID";
  write_band_song(band);
  write_chords_song(chords);
  const std::filesystem::path ours = work.path() / "ours.wav";
  const std::filesystem::path theirs = work.path() / "theirs.wav";
  constexpr double kStretch_s = kStretchTo_s - kStretchFrom_s;

  Series fixed_ours, fixed_theirs, fixed_ratios;
  bool ok = true;
  for (const auto& song : {band, chords}) {
    const std::array<Program, 2> programs = {
        Program{{player, song.string()},
                {"PICKTUNE_SOUNDFONT=" + soundfont, "PICKTUNE_AUDIO_FILE=" + ours.string()},
                ours},
        Program{
            {"fluidsynth", "-ni", "-F", theirs.string(), "-r", "44100", soundfont, song.string()},
            {},
            theirs}};
    Series alone_ours, alone_theirs, alone_ratios;
    Series shared_ours, shared_theirs, shared_ratios;
    double audio_ours = 0, audio_theirs = 0;
    for (int run = -1; run < runs; ++run) {  // the first warms the caches
      // Each run on the processor idlest at its start; who goes first alternates.
      const int processor = pin ? idlest_processor(allowed) : -1;
      const std::size_t first = run % 2 == 0 ? 0 : 1;
      Render alone[2];
      alone[first] = render(programs[first], allowed, processor);
      alone[1 - first] = render(programs[1 - first], allowed, processor);
      const std::array<double, 2> shared = render_pair(programs, 1 - first, allowed, processor);
      if (run < 0) continue;
      const Render& a = alone[0];
      const Render& b = alone[1];
      fixed_ours.add(a.first_block_us);
      fixed_theirs.add(b.first_block_us);
      fixed_ratios.add(a.first_block_us / b.first_block_us);
      const double ra = kStretch_s / (a.stretch_us * 1e-6);
      const double rb = kStretch_s / (b.stretch_us * 1e-6);
      alone_ours.add(ra);
      alone_theirs.add(rb);
      alone_ratios.add(ra / rb);
      const double sa = kStretch_s / (shared[0] * 1e-6);
      const double sb = kStretch_s / (shared[1] * 1e-6);
      shared_ours.add(sa);
      shared_theirs.add(sb);
      shared_ratios.add(sa / sb);
      audio_ours = a.audio_s;
      audio_theirs = b.audio_s;
    }
    const std::string name = song.filename().string();
    std::printf("player_speed: %s: the player wrote %.1f s of audio, fluidsynth %.1f s\n",
                name.c_str(), audio_ours, audio_theirs);
    std::printf(
        "player_speed: %s alone, one after the other, seconds 5-65 per second of wall time: "
        "the player %.1f, fluidsynth %.1f (medians); ratio min %.2fx, median %.2fx, max %.2fx\n",
        name.c_str(), alone_ours.median(), alone_theirs.median(), alone_ratios.min(),
        alone_ratios.median(), alone_ratios.max());
    ok = print_ratio_row("player render rate (audio s per processor s), " + name +
                             " seconds 5-65, vs fluidsynth -F sharing one processor",
                         shared_ours, shared_theirs, shared_ratios, Aim::AtLeast, 1.0, "x") &&
         ok;
  }
  ok = print_ratio_row("player fixed cost (start to first block in the WAV), vs fluidsynth -F",
                       fixed_ours, fixed_theirs, fixed_ratios, Aim::AtMost, 1.0, "ms", 1e-3) &&
       ok;
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace picktune::bench

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: player_speed <build folder> [soundfont]\n");
    return 2;
  }
  try {
    return picktune::bench::run(std::filesystem::absolute(argv[1]),
                                argc == 3 ? argv[2] : "/usr/share/sounds/sf2/TimGM6mb.sf2");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "player_speed: %s\n", error.what());
    return 1;
  }
}
