// SPDX-License-Identifier: MIT
#include "player/notes_ahead.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "player/synth_messages.h"

namespace picktune::player {
namespace {

bool is_note_on(const MidiEvent& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }

bool ends_note(const MidiEvent& e, const MidiEvent& on) {
  if (!e.channel_message()) return false;
  const bool off = (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0);
  return off && (e.status & 0x0F) == (on.status & 0x0F) && e.data1 == on.data1;
}

// Sends a message other than a note to `synth`.
void send_state(fluid_synth_t* synth, const MidiEvent& e) {
  const int kind = e.status & 0xF0;
  if (kind != 0x80 && kind != 0x90) send_channel_message(synth, e.status, e.data1, e.data2);
}

// The loudest a single note of a soundfont is taken to be, at full
// velocity, volume and expression and the starting gain: full scale (the
// default soundfont's loudest, a string ensemble, peaks at -5 dBFS).
constexpr float kLoudestNote = 1.0F;
// At most this many notes are rendered; before them every note counts as heard.
constexpr std::size_t kMostRendered = 12;
// A note is rendered up to its note off, for at most this long.
constexpr double kMostRenderedSeconds = 1.0;

// A synthesizer of its own on the player's soundfont, without effects.
class ScratchSynth {
 public:
  ScratchSynth(fluid_synth_t* player_synth, double sample_rate, float gain) {
    if (fluid_synth_sfcount(player_synth) != 1) return;
    sfont_ = fluid_synth_get_sfont(player_synth, 0);
    // Adding a soundfont gives it the synthesizer's next number; the
    // player's first soundfont has 1, which a new synthesizer gives too.
    if (sfont_ == nullptr || fluid_sfont_get_id(sfont_) != 1) return;
    settings_ = new_fluid_settings();
    if (settings_ == nullptr) return;
    fluid_settings_setint(settings_, "synth.lock-memory", 0);
    fluid_settings_setnum(settings_, "synth.gain", gain);
    fluid_settings_setnum(settings_, "synth.sample-rate", sample_rate);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "synth.polyphony", 32);
    synth_ = new_fluid_synth(settings_);
    if (synth_ == nullptr || fluid_synth_add_sfont(synth_, sfont_) != 1) {
      if (synth_ != nullptr) delete_fluid_synth(synth_);
      synth_ = nullptr;
      return;
    }
    added_ = true;
  }
  ~ScratchSynth() {
    if (synth_ != nullptr) {
      // The soundfont stays the player's: every voice of it ends here first.
      fluid_synth_system_reset(synth_);
      render(64);
      if (added_) fluid_synth_remove_sfont(synth_, sfont_);
      delete_fluid_synth(synth_);
    }
    if (settings_ != nullptr) delete_fluid_settings(settings_);
  }
  ScratchSynth(const ScratchSynth&) = delete;
  ScratchSynth& operator=(const ScratchSynth&) = delete;

  fluid_synth_t* get() const { return synth_; }

  // Renders `frames` and returns their peak.
  float render(std::size_t frames) {
    float peak = 0;
    while (frames > 0) {
      const std::size_t n = std::min(frames, buffer_.size() / 2);
      fluid_synth_write_float(synth_, static_cast<int>(n), buffer_.data(), 0, 2, buffer_.data(), 1,
                              2);
      for (std::size_t i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(buffer_[i]));
      frames -= n;
    }
    return peak;
  }

 private:
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_sfont_t* sfont_ = nullptr;
  bool added_ = false;
  std::array<float, 2 * 1024> buffer_{};
};

}  // namespace

float note_bound(int velocity, int volume, int expression) {
  const auto square = [](int value) {
    const double part = std::clamp(value, 0, 127) / 127.0;
    return part * part;
  };
  return static_cast<float>(kLoudestNote * square(velocity) * square(volume) * square(expression));
}

std::vector<NoteAhead> last_notes_heard(const MidiSong& song, fluid_synth_t* synth,
                                        double sample_rate, float start_gain) {
  const std::vector<MidiEvent>& events = song.events;
  const TempoMap& tempo = song.tempo;
  // Each note on's bound, from the channels' volume and expression in
  // force (the synthesizer's starting values 100 and 127).
  std::array<int, 16> volume{}, expression{};
  volume.fill(100);
  expression.fill(127);
  std::vector<std::pair<std::size_t, float>> notes;  // event index, bound
  for (std::size_t i = 0; i < events.size(); ++i) {
    const MidiEvent& e = events[i];
    if (!e.channel_message()) continue;
    const int channel = e.status & 0x0F;
    if ((e.status & 0xF0) == 0xB0) {
      if (e.data1 == 7) volume[channel] = e.data2;
      if (e.data1 == 11) expression[channel] = e.data2;
      if (e.data1 == 121) expression[channel] = 127;  // reset all controllers
    } else if (is_note_on(e)) {
      notes.emplace_back(i, note_bound(e.data2, volume[channel], expression[channel]));
    }
  }
  // From the last note on back: those the bound leaves silent carry it;
  // the others, up to kMostRendered of them, are rendered to be judged.
  std::vector<NoteAhead> judged;
  std::vector<std::size_t> to_render;  // indices into notes, latest first
  std::size_t first_judged = notes.size();
  while (first_judged > 0 && to_render.size() < kMostRendered) {
    const auto& [index, bound] = notes[first_judged - 1];
    if (bound >= SongEnd::kInaudible) to_render.push_back(first_judged - 1);
    --first_judged;
    if (bound < SongEnd::kInaudible) judged.push_back({events[index].tick, bound});
  }
  if (to_render.empty()) return judged;
  ScratchSynth scratch(synth, sample_rate, start_gain);
  std::vector<float> levels(to_render.size(), 1.0F);  // unrendered: heard
  // Renders the notes to_render[k] for k from `from` down to `to`, the
  // earliest first, in one pass forward through the song's state.
  const auto render_notes = [&](std::size_t from, std::size_t to) {
    fluid_synth_system_reset(scratch.get());
    std::size_t sent = 0;
    for (std::size_t k = from + 1; k-- > to;) {
      const std::size_t index = notes[to_render[k]].first;
      const MidiEvent& on = events[index];
      for (; sent < index; ++sent) {
        if (events[sent].channel_message()) send_state(scratch.get(), events[sent]);
      }
      fluid_synth_all_sounds_off(scratch.get(), -1);
      scratch.render(64);
      const double on_s = tempo.seconds_at(on.tick);
      double off_s = on_s + kMostRenderedSeconds;
      for (std::size_t j = index + 1; j < events.size(); ++j) {
        if (ends_note(events[j], on)) {
          off_s = std::min(off_s, tempo.seconds_at(events[j].tick));
          break;
        }
      }
      fluid_synth_noteon(scratch.get(), on.status & 0x0F, on.data1, on.data2);
      levels[k] =
          scratch.render(static_cast<std::size_t>(std::max(off_s - on_s, 0.01) * sample_rate));
    }
  };
  // Most songs end on a note that is heard: it alone is rendered.
  if (scratch.get() != nullptr) {
    render_notes(0, 0);
    if (levels[0] < SongEnd::kInaudible && to_render.size() > 1) {
      render_notes(to_render.size() - 1, 1);
    }
  }
  for (std::size_t k = 0; k < to_render.size(); ++k) {
    judged.push_back({events[notes[to_render[k]].first].tick, levels[k]});
    if (levels[k] >= SongEnd::kInaudible) return judged;
  }
  // None of them is heard: the note on before them counts as heard.
  if (first_judged > 0) judged.push_back({events[notes[first_judged - 1].first].tick, 1.0F});
  return judged;
}

}  // namespace picktune::player
