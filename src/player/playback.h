// Playing one song through libfluidsynth: to the system's audio in real time,
// or as fast as it can into a WAV file.
//
// fluidsynth's and ALSA's own messages are caught and kept, never printed:
// the player tells the user in its own words what went wrong.
//
// Real time: the audio driver calls back for every block and the block is
// rendered there, so pausing is simply not rendering (the synthesizer and the
// song's clock stand still, notes resume where they were) and the moment of
// the first audio block is known. Drivers are tried in order: pulseaudio
// (which PipeWire serves too), then alsa.
//
// The file: the synthesizer with the same settings as `fluidsynth -ni -F`,
// driven block by block by the file renderer, so the WAV is the one that
// command writes for the same song and soundfont.
//
// In both, about one second after the song's last tick every note still
// sounding is released: fluidsynth keeps a song alive while any voice sounds,
// so a note without its note off would otherwise play forever.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <fluidsynth/types.h>

namespace picktune::player {

enum class PlaybackProblem {
  kNone,
  kSoundfont,    // the soundfont does not load
  kSong,         // the synthesizer refuses the song
  kAudioDevice,  // no audio driver opens
  kAudioFile,    // the WAV file cannot be written
  kSynth,        // the synthesizer cannot be set up
};

struct PlaybackFailure {
  PlaybackProblem problem = PlaybackProblem::kNone;
  std::string message;  // the line to show
};

// The most recent error message fluidsynth logged (for diagnostics only).
std::string last_synth_message();

class Playback {
 public:
  Playback();
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Sets up the synthesizer with `soundfont` and the song's bytes, for real
  // time (`wav_path` empty) or for writing `wav_path`. `length_s` is the song's
  // length by its tempo map, for the release of stuck notes.
  std::optional<PlaybackFailure> open(const std::string& soundfont,
                                      std::span<const std::uint8_t> song, double length_s,
                                      const std::string& wav_path);

  // Writes the whole song into the WAV file. `keep_going` is asked now and
  // then; when it says no, the file is closed where the song stands. A song
  // too long for a WAV file is written up to the format's limit and fails.
  std::optional<PlaybackFailure> render_to_file(const std::function<bool()>& keep_going);

  // The most bytes of samples a WAV file is given: the format's 4 GB limit
  // (its sizes are 32-bit), less room for the header. Lowered only by tests.
  static constexpr std::uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;
  void set_wav_data_limit(std::uint64_t bytes) { wav_data_limit_ = bytes; }

  // Opens the audio device and starts playing.
  std::optional<PlaybackFailure> start_audio();

  // Pauses or resumes real-time playback.
  void set_paused(bool paused) { paused_.store(paused); }
  bool paused() const { return paused_.load(); }

  // True once the song has played to its end (fluidsynth's player is done).
  bool finished() const;

  // True when the synthesizer finished well before the song's length: it
  // read the file differently (the reader and it disagree about the song).
  bool ended_early() const;
  // The failure to report then.
  PlaybackFailure early_end_failure() const;

  // The song's position in ticks.
  std::uint64_t current_tick() const;

  // Releases stuck notes when their time has come; real time calls it now and then.
  void release_stuck_notes_when_due();

  // The wall-clock time of the first audio block rendered, when there was one.
  std::optional<std::chrono::system_clock::time_point> first_block_time() const;

 private:
  static int render_block(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
  void note_block(std::uint64_t frames);
  void release_all_notes();

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  fluid_audio_driver_t* driver_ = nullptr;
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<bool> have_first_block_{false};
  std::atomic<std::int64_t> first_block_us_{0};
  std::atomic<bool> notes_released_{false};
  double sample_rate_ = 44100;
  double length_s_ = 0;
  std::uint64_t wav_data_limit_ = kWavDataLimit;
};

}  // namespace picktune::player
