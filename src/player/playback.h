// SPDX-License-Identifier: MIT
// Playing one song through libfluidsynth: to the system's audio in real time,
// or as fast as it can into a WAV file.
//
// fluidsynth's and ALSA's own messages are caught and kept, never printed
// (player/library_messages.h): the player tells the user in its own words
// what went wrong.
//
// Real time: the audio driver calls back for every block and the block is
// rendered there, so pausing is simply not rendering (the synthesizer and the
// song's clock stand still, notes resume where they were) and the moment of
// the first audio block is known. Drivers are tried in order: pulseaudio
// (which PipeWire serves too), then alsa; or the one the user names.
//
// The file: the synthesizer with the same settings as `fluidsynth -ni -F`,
// rendered block by block and written as 16-bit PCM WAV through libsndfile as
// that command does, so the WAV holds the samples that command writes for the
// same song and soundfont, up to where the sound ends. The file is written
// as every file picktune writes (system/new_file.h): a name that holds
// anything but a regular file is refused before the synthesizer starts.
//
// In both, the song ends when its sound does, by the rule of
// player/song_end.h (fluidsynth itself plays on while any voice is active,
// however faint, and 2 s beyond).
//
// A seek silences what sounds, puts the synthesizer back to its starting
// state and sends the song's programs, controllers, pitch bends and system
// exclusive messages up to the target, so the music resumes as it sounds
// there; then fluidsynth's player moves to the target. The state is found
// when the seek is asked for; the jump is made in the thread that renders,
// between two blocks.
#pragma once

#include <fluidsynth/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/channel_state.h"
#include "player/event_transform.h"
#include "player/seek.h"
#include "player/song_end.h"
#include "system/new_file.h"

namespace picktune::player {

enum class PlaybackProblem {
  None,
  Soundfont,    // the soundfont does not load
  Song,         // the synthesizer refuses the song
  AudioDevice,  // no audio driver opens
  AudioFile,    // the WAV file cannot be written
  Synth,        // the synthesizer cannot be set up
};

struct PlaybackFailure {
  PlaybackProblem problem = PlaybackProblem::None;
  std::string message;  // the line to show
};

class Playback {
 public:
  Playback();
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Sets up the synthesizer with `soundfont` and the song's bytes, for real
  // time (`wav_path` empty) or for writing `wav_path`. `length_s` is the song's
  // length by its tempo map, to tell a song the synthesizer cut short. A
  // `wav_path` that names a link, a FIFO, a device or a folder fails at once.
  std::optional<PlaybackFailure> open(const std::string& soundfont,
                                      std::span<const std::uint8_t> song, double length_s,
                                      const std::string& wav_path);

  // Judges how the song ends (player/song_end.h): what its last notes add
  // to the output, and its last event. Without it the song ends when
  // fluidsynth's player does.
  void judge_song_end(const MidiSong& song);

  // Writes the whole song into the WAV file. `keep_going` is asked after
  // every 0.64 s of song; when it says no, the file is closed where the song
  // stands. A seek asked for there applies before the next block. A song
  // too long for a WAV file is written up to the format's limit and fails.
  std::optional<PlaybackFailure> render_to_file(const std::function<bool()>& keep_going);

  // The most bytes of samples a WAV file is given: the format's 4 GB limit
  // (its sizes are 32-bit), less room for the header. Lowered only by tests.
  static constexpr std::uint64_t kWavDataLimit = 0xFFFFFFFFull - 4096;
  void set_wav_data_limit(std::uint64_t bytes) { wav_data_limit_ = bytes; }

  // Opens the audio device and starts playing: through `driver` (one of
  // fluidsynth's audio drivers) when it is not empty, else pulseaudio, then
  // alsa. `device` (may be empty) is the device, sink or JACK server for the
  // drivers that take one.
  std::optional<PlaybackFailure> start_audio(const std::string& driver = {},
                                             const std::string& device = {});

  // Takes the audio driver down where that cannot hang: JACK's, whose
  // server would otherwise wait on a client that is gone. The others are
  // left to the end of the process (a PulseAudio write may block for long).
  void close_audio_if_safe();

  // The audio drivers this fluidsynth offers for real time, sorted.
  std::vector<std::string> audio_drivers() const;

  // Moves the song to `tick` (past the end: to the end) before the next
  // block; the position reads as `tick` at once.
  void seek_to(std::uint64_t tick);

  // Sets the synthesizer's gain to the starting gain changed by `db`
  // decibels, kept within -40 and +20; returns the change in force.
  int set_volume_db(int db);

  // Pauses or resumes real-time playback.
  void set_paused(bool paused) { paused_.store(paused); }
  bool paused() const { return paused_.load(); }
  // Counts the silent blocks handed to the audio driver while paused.
  std::uint64_t silent_blocks() const { return silent_blocks_.load(); }

  // True once the song has played to its end: its sound has ended after
  // its last event, or fluidsynth's player is done.
  bool finished() const;

  // True when the synthesizer finished well before the song's length: it
  // read the file differently (the reader and it disagree about the song).
  bool ended_early() const;
  // The failure to report then.
  PlaybackFailure early_end_failure() const;

  // The song's position in ticks.
  std::uint64_t current_tick() const;

  // The listener's changes to the music (player/event_transform.h), made
  // between two blocks: the tempo as a percentage of the song's own, the
  // transposition, the channels heard.
  void set_tempo_percent(int percent);
  void set_transpose(int semitones) { wanted_transpose_.store(semitones); }
  void set_audible(std::uint16_t channels) { wanted_audible_.store(channels); }
  // Times the song is played in all (the file renderer plays it again from
  // the start until then); plays_left() counts this play too.
  void set_plays(int plays) { plays_left_.store(plays); }
  // Plays the song again from its start once it has finished.
  void restart();
  // The channels as the synthesizer was sent them.
  std::array<ChannelState, kMidiChannels> channels() const;

  // The wall-clock time of the first audio block rendered, when there was one.
  std::optional<std::chrono::system_clock::time_point> first_block_time() const;
  // The processor time the process had used by then, all its threads.
  std::chrono::microseconds first_block_processor_time() const {
    return std::chrono::microseconds(first_block_cpu_us_.load());
  }

 private:
  static int render_block(void* data, int len, int nfx, float* fx[], int nout, float* out[]);
  static int play_event(void* data, fluid_midi_event_t* event);
  // Keeps count of the song's end after a block of `frames` rendered at a
  // gain of at least `gain`. `peak()` gives the block's largest magnitude;
  // it is asked for only when the level can end the song.
  template <typename Peak>
  void note_block(std::uint64_t frames, float gain, const Peak& peak);
  void apply_pending_seek();
  void release_all_notes();
  void apply_listener_changes();
  void send_note(const ChannelMessage& message);
  // Starts the new WAV file for `path`; the failure when it cannot be.
  std::optional<PlaybackFailure> start_wav_file(const std::string& path);

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  fluid_audio_driver_t* driver_ = nullptr;
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> silent_blocks_{0};
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<bool> have_first_block_{false};
  std::atomic<std::int64_t> first_block_us_{0};
  std::atomic<std::int64_t> first_block_cpu_us_{0};
  std::atomic<std::uint64_t> end_tick_{UINT64_MAX};
  std::atomic<std::int64_t> pending_seek_{-1};  // asked for, not yet given to fluidsynth's player
  std::atomic<std::int64_t> seeking_to_{-1};    // given to it, its jump not yet made
  std::atomic<bool> seeked_{false};
  std::atomic<bool> replaying_{false};  // the player makes a seek's jump in this block
  std::vector<std::uint8_t> song_;
  std::mutex seek_mutex_;
  std::vector<StateEvent> seek_state_;  // the state at the pending seek's target
  std::atomic<bool> sound_ended_{false};
  std::atomic<bool> judged_{false};  // song_end_ is set
  SongEnd song_end_;                 // kept by the rendering thread
  std::atomic<float> gain_{0.2F};
  std::atomic<double> sample_rate_{44100};
  double length_s_ = 0;
  std::string wav_path_;
  NewFile wav_file_;  // the WAV file while it is written
  std::string driver_name_;
  std::uint64_t wav_data_limit_ = kWavDataLimit;
  // Kept by the rendering thread; the channels are read by the keys' thread.
  EventTransform transform_;
  std::atomic<int> wanted_transpose_{0};
  std::atomic<std::uint16_t> wanted_audible_{0xFFFF};
  std::atomic<int> plays_left_{1};
  mutable std::mutex channel_mutex_;
  ChannelStates channel_states_;
};

}  // namespace picktune::player
