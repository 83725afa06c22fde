#include "player/playback.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace picktune::player {
namespace {

// Real-time block size: fluidsynth's default 64 x 16 stalls under PulseAudio.
constexpr int kPeriodFrames = 512;
constexpr int kPeriods = 8;
// How long after the song's last tick the notes still sounding are released.
constexpr double kStuckNoteGrace_s = 1.0;
constexpr int kChannels = 16;

std::mutex log_mutex;
std::string last_message;

void keep_synth_message(int level, const char* message, void*) {
  if (level > FLUID_WARN || message == nullptr) return;
  std::lock_guard lock(log_mutex);
  last_message = message;
}

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// GLib's messages, among them those of the libraries fluidsynth loads
// soundfonts with (a file that is no soundfont makes them complain).
GLogWriterOutput keep_glib_message(GLogLevelFlags level, const GLogField* fields,
                                   gsize field_count, gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    for (gsize i = 0; i < field_count; ++i) {
      if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0) {
        std::lock_guard lock(log_mutex);
        last_message = static_cast<const char*>(fields[i].value);
      }
    }
  }
  return G_LOG_WRITER_HANDLED;
}

// Routes fluidsynth's and ALSA's messages away from the screen, once.
void capture_library_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, keep_synth_message, nullptr);
    }
    snd_lib_error_set_handler(ignore_alsa_message);
    g_log_set_writer_func(keep_glib_message, nullptr, nullptr);
  });
}

PlaybackFailure failure(PlaybackProblem problem, std::string message) {
  return PlaybackFailure{problem, std::move(message)};
}

}  // namespace

std::string last_synth_message() {
  std::lock_guard lock(log_mutex);
  return last_message;
}

Playback::Playback() { capture_library_messages(); }

Playback::~Playback() {
  // The driver calls into the synthesizer from its own thread: it goes first.
  if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
  if (player_ != nullptr) {
    fluid_player_stop(player_);
    delete_fluid_player(player_);
  }
  if (synth_ != nullptr) delete_fluid_synth(synth_);
  if (settings_ != nullptr) delete_fluid_settings(settings_);
}

std::optional<PlaybackFailure> Playback::open(const std::string& soundfont,
                                              std::span<const std::uint8_t> song,
                                              double length_s, const std::string& wav_path) {
  length_s_ = length_s;
  settings_ = new_fluid_settings();
  if (settings_ == nullptr) {
    return failure(PlaybackProblem::kSynth, "The synthesizer cannot be set up (out of memory?).");
  }
  fluid_settings_setint(settings_, "synth.lock-memory", 0);
  fluid_settings_setnum(settings_, "synth.gain", 0.2);
  fluid_settings_setint(settings_, "synth.midi-channels", kChannels);
  fluid_settings_setstr(settings_, "player.timing-source", "sample");
  if (wav_path.empty()) {
    fluid_settings_setint(settings_, "audio.period-size", kPeriodFrames);
    fluid_settings_setint(settings_, "audio.periods", kPeriods);
  } else {
    fluid_settings_setstr(settings_, "audio.file.name", wav_path.c_str());
  }
  fluid_settings_getnum(settings_, "synth.sample-rate", &sample_rate_);

  synth_ = new_fluid_synth(settings_);
  if (synth_ == nullptr) {
    return failure(PlaybackProblem::kSynth, "The synthesizer cannot be set up (out of memory?).");
  }
  if (fluid_synth_sfload(synth_, soundfont.c_str(), 1) == FLUID_FAILED) {
    return failure(PlaybackProblem::kSoundfont,
                   "The soundfont " + soundfont +
                       " cannot be loaded: it is not a soundfont, or it is damaged; set "
                       "PICKTUNE_SOUNDFONT to a good .sf2 file.");
  }
  player_ = new_fluid_player(synth_);
  if (player_ == nullptr ||
      fluid_player_add_mem(player_, song.data(), song.size()) != FLUID_OK ||
      fluid_player_play(player_) != FLUID_OK) {
    return failure(PlaybackProblem::kSong, "the synthesizer cannot read this song.");
  }
  return std::nullopt;
}

void Playback::note_block(std::uint64_t frames) {
  frames_.fetch_add(frames);
  if (!have_first_block_.load(std::memory_order_relaxed)) {
    auto now = std::chrono::system_clock::now();
    first_block_us_.store(
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count());
    have_first_block_.store(true);
  }
}

std::optional<std::chrono::system_clock::time_point> Playback::first_block_time() const {
  if (!have_first_block_.load()) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::microseconds(first_block_us_.load()));
}

void Playback::release_stuck_notes_when_due() {
  if (notes_released_.load()) return;
  double played_s = static_cast<double>(frames_.load()) / sample_rate_;
  if (played_s < length_s_ + kStuckNoteGrace_s) return;
  notes_released_.store(true);
  release_all_notes();
}

void Playback::release_all_notes() {
  // Pedals first: a note held by the sustain or sostenuto pedal ignores its note off.
  for (int channel = 0; channel < kChannels; ++channel) {
    fluid_synth_cc(synth_, channel, 64, 0);
    fluid_synth_cc(synth_, channel, 66, 0);
  }
  fluid_synth_all_notes_off(synth_, -1);
}

std::optional<PlaybackFailure> Playback::render_to_file(const std::function<bool()>& keep_going) {
  char* name = nullptr;
  fluid_settings_dupstr(settings_, "audio.file.name", &name);
  std::string path = name != nullptr ? name : "";
  fluid_free(name);
  fluid_file_renderer_t* renderer = new_fluid_file_renderer(synth_);
  if (renderer == nullptr) {
    return failure(PlaybackProblem::kAudioFile,
                   "The audio file " + path + " cannot be written: check the folder and its rights.");
  }
  int block_frames = 64;
  fluid_settings_getint(settings_, "audio.period-size", &block_frames);
  std::optional<PlaybackFailure> result;
  std::uint64_t blocks = 0;
  // Stereo pairs of 16-bit samples: four bytes a frame for each pair.
  int pairs = 1;
  fluid_settings_getint(settings_, "synth.audio-channels", &pairs);
  const std::uint64_t block_bytes =
      static_cast<std::uint64_t>(block_frames) * 4 * static_cast<std::uint64_t>(std::max(pairs, 1));
  while (fluid_player_get_status(player_) == FLUID_PLAYER_PLAYING) {
    if ((blocks + 1) * block_bytes > wav_data_limit_) {
      const auto s = static_cast<long long>(static_cast<double>(frames_.load()) / sample_rate_);
      char at[48];
      std::snprintf(at, sizeof at, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
      result =
          failure(PlaybackProblem::kAudioFile, "The audio file " + path + " stops at " + at +
                                                   " of the song: a WAV file holds at most 4 GB.");
      break;
    }
    if (fluid_file_renderer_process_block(renderer) != FLUID_OK) {
      result = failure(PlaybackProblem::kAudioFile,
                       "Writing the audio file " + path + " failed (is the disk full?).");
      break;
    }
    note_block(static_cast<std::uint64_t>(block_frames));
    release_stuck_notes_when_due();
    if (++blocks % 256 == 0 && keep_going && !keep_going()) break;
  }
  delete_fluid_file_renderer(renderer);
  if (!result && fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING && ended_early()) {
    result = early_end_failure();
  }
  return result;
}

bool Playback::ended_early() const {
  // Half a second of slack: the reader and fluidsynth count time alike, but
  // not necessarily to the last sample.
  constexpr double kSlack_s = 0.5;
  return static_cast<double>(frames_.load()) < (length_s_ - kSlack_s) * sample_rate_;
}

PlaybackFailure Playback::early_end_failure() const {
  return failure(PlaybackProblem::kSong,
                 "the synthesizer stopped early in this song: the file holds something it "
                 "cannot play.");
}

int Playback::render_block(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
  auto* self = static_cast<Playback*>(data);
  // Paused: the buffers come zeroed, and the song's clock (which runs on
  // rendered samples) stands still.
  if (self->paused_.load(std::memory_order_relaxed)) return FLUID_OK;
  int result = fluid_synth_process(self->synth_, len, nfx, fx, nout, out);
  self->note_block(static_cast<std::uint64_t>(len));
  return result;
}

std::optional<PlaybackFailure> Playback::start_audio() {
  for (const char* driver : {"pulseaudio", "alsa"}) {
    fluid_settings_setstr(settings_, "audio.driver", driver);
    driver_ = new_fluid_audio_driver2(settings_, render_block, this);
    if (driver_ != nullptr) return std::nullopt;
  }
  return failure(PlaybackProblem::kAudioDevice,
                 "No audio device can be opened (tried PulseAudio and ALSA): check the sound "
                 "settings, or set PICKTUNE_AUDIO_FILE=song.wav to write the song to a file.");
}

bool Playback::finished() const {
  return player_ == nullptr || fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING;
}

std::uint64_t Playback::current_tick() const {
  if (player_ == nullptr) return 0;
  int tick = fluid_player_get_current_tick(player_);
  return tick > 0 ? static_cast<std::uint64_t>(tick) : 0;
}

}  // namespace picktune::player
