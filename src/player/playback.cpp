// SPDX-License-Identifier: MIT
#include "player/playback.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "player/library_messages.h"
#include "player/notes_ahead.h"
#include "player/playback_parts.h"
#include "player/seek.h"
#include "player/synth_messages.h"

namespace picktune::player {
namespace {

// Real-time block size: fluidsynth's default 64 x 16 stalls under PulseAudio.
constexpr int kPeriodFrames = 512;
constexpr int kPeriods = 8;
constexpr int kChannels = 16;
// The synthesizer's starting gain, and how far the volume keys may move it.
constexpr double kStartGain = 0.2;
constexpr int kMinVolumeDb = -40;
constexpr int kMaxVolumeDb = 20;  // the settings' kMaxGainDb

}  // namespace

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
                                              std::span<const std::uint8_t> song, double length_s,
                                              const std::string& wav_path) {
  length_s_ = length_s;
  if (!wav_path.empty()) {
    if (auto refused = start_wav_file(wav_path)) return refused;
  }
  settings_ = new_fluid_settings();
  if (settings_ == nullptr) {
    return failure(PlaybackProblem::Synth, "The synthesizer cannot be set up (out of memory?).");
  }
  fluid_settings_setint(settings_, "synth.lock-memory", 0);
  fluid_settings_setnum(settings_, "synth.gain", kStartGain);
  fluid_settings_setint(settings_, "synth.midi-channels", kChannels);
  fluid_settings_setstr(settings_, "player.timing-source", "sample");
  if (wav_path.empty()) {
    fluid_settings_setint(settings_, "audio.period-size", kPeriodFrames);
    fluid_settings_setint(settings_, "audio.periods", kPeriods);
  }
  wav_path_ = wav_path;
  double rate = 44100;
  fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
  sample_rate_.store(rate);

  synth_ = new_fluid_synth(settings_);
  if (synth_ == nullptr) {
    return failure(PlaybackProblem::Synth, "The synthesizer cannot be set up (out of memory?).");
  }
  // fluidsynth loads the soundfont's samples on the OpenMP run-time's
  // threads, which then spin while they wait for work that never comes
  // (two thirds of the processor time of a short song). With one thread
  // the run-time starts none; the samples load as fast.
  if (auto* set_threads =
          reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) {
    set_threads(1);
  }
  if (fluid_synth_sfload(synth_, soundfont.c_str(), 1) == FLUID_FAILED) {
    return failure(PlaybackProblem::Soundfont,
                   "The soundfont " + soundfont +
                       " cannot be loaded: it is not a soundfont, or it is damaged; set "
                       "PICKTUNE_SOUNDFONT to a good .sf2 file.");
  }
  song_.assign(song.begin(), song.end());
  player_ = new_fluid_player(synth_);
  if (player_ != nullptr) fluid_player_set_playback_callback(player_, play_event, this);
  if (player_ == nullptr || fluid_player_add_mem(player_, song.data(), song.size()) != FLUID_OK ||
      fluid_player_play(player_) != FLUID_OK) {
    return failure(PlaybackProblem::Song, "the synthesizer cannot read this song.");
  }
  return std::nullopt;
}

void Playback::judge_song_end(const MidiSong& song) {
  end_tick_.store(song.end_tick);
  song_end_ =
      SongEnd(last_notes_heard(song, synth_, sample_rate_.load(), static_cast<float>(kStartGain)),
              song.end_tick, sample_rate_.load(), static_cast<float>(kStartGain));
  judged_.store(true);
}

std::optional<std::chrono::system_clock::time_point> Playback::first_block_time() const {
  if (!have_first_block_.load()) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::microseconds(first_block_us_.load()));
}

void Playback::send_note(const ChannelMessage& message) {
  {
    std::lock_guard lock(channel_mutex_);
    channel_states_.note(message);
  }
  const int kind = message.kind();
  if (kind == 0x80 || kind == 0x90 || kind == 0xA0) {
    send_channel_message(synth_, message.status, message.data1, message.data2);
  }
}

void Playback::apply_listener_changes() {
  const auto send = [this](const ChannelMessage& message) { send_note(message); };
  const int transpose = wanted_transpose_.load();
  if (transpose != transform_.transpose()) transform_.set_transpose(transpose, send);
  const std::uint16_t audible = wanted_audible_.load();
  const auto silenced = static_cast<std::uint16_t>(transform_.audible() & ~audible);
  if (audible == transform_.audible()) return;
  transform_.set_audible(audible, send);
  // What the pedals still hold of a channel silenced goes too.
  for (int channel = 0; channel < kChannels; ++channel) {
    if ((silenced >> channel & 1) == 0) continue;
    fluid_synth_cc(synth_, channel, 64, 0);
    fluid_synth_cc(synth_, channel, 66, 0);
    fluid_synth_all_notes_off(synth_, channel);
  }
}

void Playback::set_tempo_percent(int percent) {
  if (player_ != nullptr) {
    fluid_player_set_tempo(player_, FLUID_PLAYER_TEMPO_INTERNAL, percent / 100.0);
  }
}

void Playback::restart() {
  if (player_ == nullptr) return;
  if (fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) fluid_player_play(player_);
  sound_ended_.store(false);
  seek_to(0);
}

std::array<ChannelState, kMidiChannels> Playback::channels() const {
  std::lock_guard lock(channel_mutex_);
  return channel_states_.channels();
}

void Playback::release_all_notes() {
  // Pedals first: a note held by the sustain or sostenuto pedal ignores its note off.
  for (int channel = 0; channel < kChannels; ++channel) {
    fluid_synth_cc(synth_, channel, 64, 0);
    fluid_synth_cc(synth_, channel, 66, 0);
  }
  fluid_synth_all_notes_off(synth_, -1);
  transform_.forget_notes();
  std::lock_guard lock(channel_mutex_);
  channel_states_.silence(false);
}

void Playback::seek_to(std::uint64_t tick) {
  constexpr auto kLargest = static_cast<std::uint64_t>(INT32_MAX);
  tick = std::min({tick, end_tick_.load(), kLargest});
  // fluidsynth's player goes no further than its own idea of the last tick,
  // known once it has read the song in the first block (while it reads, the
  // count is only partial).
  int last =
      player_ != nullptr && have_first_block_.load() ? fluid_player_get_total_ticks(player_) : 0;
  if (last > 0) tick = std::min(tick, static_cast<std::uint64_t>(last));
  // The state is found here, not in the thread that renders.
  auto events = state_events_until(song_, tick);
  std::lock_guard lock(seek_mutex_);
  seek_state_ = std::move(events);
  pending_seek_.store(static_cast<std::int64_t>(tick));
}

void Playback::apply_pending_seek() {
  if (pending_seek_.load() < 0 || player_ == nullptr) return;
  std::int64_t tick = -1;
  std::vector<StateEvent> events;
  {
    std::lock_guard lock(seek_mutex_);
    tick = pending_seek_.load();
    // fluidsynth's player takes no seek before it has read the song (in
    // its first block) nor while one is still to be made: the seek then
    // stays pending for the next block.
    if (fluid_player_seek(player_, static_cast<int>(tick)) != FLUID_OK) return;
    // The position reads as the target until the player has made the jump,
    // in the block rendered next (fluidsynth's tick stays the old one till then).
    seeking_to_.store(tick);
    pending_seek_.store(-1);
    events.swap(seek_state_);
  }
  const auto note_state = [this](const StateEvent& event) {
    std::lock_guard lock(channel_mutex_);
    channel_states_.note(ChannelMessage{event.status, event.data1, event.data2});
  };
  // Every sound off and the starting programs and controllers (the reverb
  // and chorus emptied too), then the state in force at the target.
  fluid_synth_system_reset(synth_);
  transform_.forget_notes();
  {
    std::lock_guard lock(channel_mutex_);
    channel_states_.silence(true);
  }
  for (const auto& event : events) {
    const int kind = event.status & 0xF0;
    if (kind == 0xF0) {
      fluid_synth_sysex(synth_, reinterpret_cast<const char*>(event.sysex.data()),
                        static_cast<int>(event.sysex.size()), nullptr, nullptr, nullptr, 0);
    } else if (kind >= 0xA0) {
      send_channel_message(synth_, event.status, event.data1, event.data2);
      if (kind == 0xB0 || kind == 0xC0) note_state(event);
    }
  }
  // The player moves there in the next block; of what it replays on the
  // way only the notes at the target itself are let through (the state is
  // sent above, in time order across the tracks).
  replaying_.store(true);
  seeked_.store(true);
  song_end_.restart();
}

int Playback::play_event(void* data, fluid_midi_event_t* event) {
  auto* self = static_cast<Playback*>(data);
  if (self->replaying_.load(std::memory_order_relaxed)) {
    int type = fluid_midi_event_get_type(event);
    if (type != 0x80 && type != 0x90) return FLUID_OK;
  }
  const int type = fluid_midi_event_get_type(event);
  if (type < 0x80 || type >= 0xF0) return fluid_synth_handle_midi_event(self->synth_, event);
  const ChannelMessage message{
      static_cast<std::uint8_t>(type | fluid_midi_event_get_channel(event)),
      static_cast<std::uint8_t>(fluid_midi_event_get_key(event)),
      static_cast<std::uint8_t>(fluid_midi_event_get_velocity(event))};
  if (type == 0x80 || type == 0x90 || type == 0xA0) {
    self->transform_.apply(message, [self](const ChannelMessage& out) { self->send_note(out); });
    return FLUID_OK;
  }
  if (type == 0xB0 || type == 0xC0) {
    std::lock_guard lock(self->channel_mutex_);
    self->channel_states_.note(ChannelMessage{
        message.status,
        static_cast<std::uint8_t>(type == 0xB0 ? fluid_midi_event_get_control(event)
                                               : fluid_midi_event_get_program(event)),
        static_cast<std::uint8_t>(type == 0xB0 ? fluid_midi_event_get_value(event) : 0)});
  }
  return fluid_synth_handle_midi_event(self->synth_, event);
}

int Playback::set_volume_db(int db) {
  db = std::clamp(db, kMinVolumeDb, kMaxVolumeDb);
  const auto gain = static_cast<float>(kStartGain * std::pow(10.0, db / 20.0));
  // Lowered before the synthesizer's and raised after it: the rendering
  // thread never scales a block back by more gain than it had, so never
  // takes it for quieter than it was.
  if (gain < gain_.load()) gain_.store(gain);
  fluid_synth_set_gain(synth_, gain);
  gain_.store(gain);
  return db;
}

bool Playback::ended_early() const {
  // Half a second of slack: the reader and fluidsynth count time alike, but
  // not necessarily to the last sample. A song moved in has no such measure.
  constexpr double kSlackSeconds = 0.5;
  if (seeked_.load() || sound_ended_.load()) return false;
  return static_cast<double>(frames_.load()) < (length_s_ - kSlackSeconds) * sample_rate_.load();
}

PlaybackFailure Playback::early_end_failure() const {
  return failure(PlaybackProblem::Song,
                 "the synthesizer stopped early in this song: the file holds something it "
                 "cannot play.");
}

bool Playback::finished() const {
  return player_ == nullptr || sound_ended_.load() ||
         fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING;
}

std::uint64_t Playback::current_tick() const {
  if (player_ == nullptr) return 0;
  // The seek asked for last, until fluidsynth's player has made it. The
  // render thread sets seeking_to_ before it clears pending_seek_, so one
  // of the two holds the target throughout.
  std::int64_t pending = pending_seek_.load();
  if (pending < 0) pending = seeking_to_.load();
  if (pending >= 0) return static_cast<std::uint64_t>(pending);
  int tick = fluid_player_get_current_tick(player_);
  return tick > 0 ? static_cast<std::uint64_t>(tick) : 0;
}

}  // namespace picktune::player
