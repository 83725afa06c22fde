// SPDX-License-Identifier: MIT
// What the keys act on while a song plays, the same whether it sounds
// through the soundfont (Playback) or goes to a MIDI port (MidiSequencer).
#pragma once

#include <array>
#include <cstdint>

#include "player/channel_state.h"
#include "player/midi_sequencer.h"
#include "player/playback.h"

namespace picktune::player {

class SongControls {
 public:
  virtual ~SongControls() = default;
  virtual void set_paused(bool paused) = 0;
  virtual bool paused() const = 0;
  virtual void seek_to(std::uint64_t tick) = 0;
  // The volume change in force after asking for `db`; nullopt where the
  // volume is the synthesizer's own (MIDI out).
  virtual std::optional<int> set_volume_db(int db) = 0;
  virtual bool finished() const = 0;
  // Plays the song again from the start, once it has finished.
  virtual void restart() = 0;
  virtual std::uint64_t current_tick() const = 0;
  virtual void set_tempo_percent(int percent) = 0;
  virtual void set_transpose(int semitones) = 0;
  virtual void set_audible(std::uint16_t channels) = 0;
  virtual std::array<ChannelState, kMidiChannels> channels() const = 0;
  // Called now and then from the keys' thread: what a stop and continue left to do.
  virtual void after_continue() {}
};

class SoundfontControls : public SongControls {
 public:
  explicit SoundfontControls(Playback& playback) : playback_(playback) {}
  void set_paused(bool paused) override { playback_.set_paused(paused); }
  bool paused() const override { return playback_.paused(); }
  void seek_to(std::uint64_t tick) override { playback_.seek_to(tick); }
  std::optional<int> set_volume_db(int db) override { return playback_.set_volume_db(db); }
  bool finished() const override { return playback_.finished(); }
  void restart() override { playback_.restart(); }
  std::uint64_t current_tick() const override { return playback_.current_tick(); }
  void set_tempo_percent(int percent) override { playback_.set_tempo_percent(percent); }
  void set_transpose(int semitones) override { playback_.set_transpose(semitones); }
  void set_audible(std::uint16_t channels) override { playback_.set_audible(channels); }
  std::array<ChannelState, kMidiChannels> channels() const override { return playback_.channels(); }

 private:
  Playback& playback_;
};

class MidiOutControls : public SongControls {
 public:
  explicit MidiOutControls(MidiSequencer& sequencer) : sequencer_(sequencer) {}
  void set_paused(bool paused) override { sequencer_.set_paused(paused); }
  bool paused() const override { return sequencer_.paused(); }
  void seek_to(std::uint64_t tick) override { sequencer_.seek_to(tick); }
  std::optional<int> set_volume_db(int) override { return std::nullopt; }
  bool finished() const override { return sequencer_.finished(); }
  void restart() override { sequencer_.seek_to(0); }
  std::uint64_t current_tick() const override { return sequencer_.current_tick(); }
  void set_tempo_percent(int percent) override { sequencer_.set_tempo_percent(percent); }
  void set_transpose(int semitones) override { sequencer_.set_transpose(semitones); }
  void set_audible(std::uint16_t channels) override { sequencer_.set_audible(channels); }
  std::array<ChannelState, kMidiChannels> channels() const override {
    return sequencer_.channels();
  }
  void after_continue() override {
    if (sequencer_.needs_resume()) sequencer_.resume_after_hold();
  }

 private:
  MidiSequencer& sequencer_;
};

}  // namespace picktune::player
