// SPDX-License-Identifier: MIT
#include "player/key_actions.h"

#include <algorithm>

#include "player/seek.h"

namespace picktune::player {
namespace {

// Seconds as the listener hears them, at the tempo set, not seconds of the song's own time.
constexpr double kShortSeekSeconds = 10;
constexpr double kLongSeekSeconds = 60;
constexpr auto kNoteShown = std::chrono::milliseconds(2000);

// std::to_string writes the minus itself, so only the plus is added: 3 gives "Volume +3 dB", -2
// gives "Volume -2 dB".
std::string volume_note(int db) {
  if (db == 0) return "Volume 0 dB";
  return "Volume " + std::string(db > 0 ? "+" : "") + std::to_string(db) + " dB";
}

// Replaces the note before it and starts the two seconds afresh, so a key pressed repeatedly keeps
// its latest note in sight.
void show_note(KeyEffects& effects, std::string note) {
  effects.note = std::move(note);
  effects.note_until = SteadyClock::now() + kNoteShown;
}

// Channels are counted from 0 in the code and from 1 on the screen: index 9 reads "channel 10".
std::string channel_note(const char* what, int channel) {
  return std::string(what) + " channel " + std::to_string(channel + 1);
}

}  // namespace

// The song's time at `tick`, at the tempo the listener set.
double shown_seconds(const MidiSong& song, std::uint64_t tick, int tempo_percent) {
  // A higher tempo shortens the time: 60 s of the song at 200 percent is shown as 30 s. The
  // percentage must not be 0.
  return song.tempo.seconds_at(tick) * 100.0 / tempo_percent;
}

// What the row shows of the listener's settings: the tempo and key where
// they differ from the song's, and the loop.
std::string settings_note(const ListenerSettings& settings) {
  std::string note;
  if (settings.tempo_percent != 100)
    note += "Tempo " + std::to_string(settings.tempo_percent) + "%";
  if (settings.transpose != 0) {
    // The blank goes in only after an earlier part, so the row may read "Tempo 110% Key +2 Loop"
    // or just "Key +2".
    note += std::string(note.empty() ? "" : " ") + "Key " + (settings.transpose > 0 ? "+" : "") +
            std::to_string(settings.transpose);
  }
  // Both 0 (for ever) and a count above 1 read as "Loop".
  if (settings.plays != 1) note += std::string(note.empty() ? "" : " ") + "Loop";
  return note;
}

// Acts on one key: stop, pause, a seek of 10 or 60 s either way (within the
// song, at the tempo set), the volume, tempo or key a step up or down, the
// channels chosen, muted and soloed, the loop, and what the rows show.
void act_on_key(PlayerKey key, SongControls& controls, const MidiSong& song, KeyEffects& effects) {
  double seek_s = 0;
  ListenerSettings& settings = effects.settings;
  // The mute and solo keys change these masks, not the `muted` and `soloed` of the settings.
  ChannelChoices& channels = effects.channels;
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << channels.selected);
  switch (key) {
    case PlayerKey::Stop:
      effects.stop = true;
      break;
    case PlayerKey::Pause:
      controls.set_paused(!controls.paused());
      break;
    case PlayerKey::Back10:
      seek_s = -kShortSeekSeconds;
      break;
    case PlayerKey::Forward10:
      seek_s = kShortSeekSeconds;
      break;
    case PlayerKey::Back60:
      seek_s = -kLongSeekSeconds;
      break;
    case PlayerKey::Forward60:
      seek_s = kLongSeekSeconds;
      break;
    case PlayerKey::Louder:
    case PlayerKey::Softer:
      if (auto db =
              controls.set_volume_db(effects.volume_db + (key == PlayerKey::Louder ? 1 : -1))) {
        // Keeps the level the controls returned, not the one asked for, so the next step starts
        // from there. With no value returned the old level stays.
        effects.volume_db = *db;
        show_note(effects, volume_note(effects.volume_db));
      } else {
        show_note(effects, "Volume: the synthesizer's");
      }
      break;
    case PlayerKey::Slower:
    case PlayerKey::Faster:
      // Kept in range here, so the setting, the controls and the note agree: 398 and a step up
      // gives 400, and a step down from there 395.
      settings.tempo_percent =
          std::clamp(settings.tempo_percent +
                         (key == PlayerKey::Faster ? kTempoStepPercent : -kTempoStepPercent),
                     kMinTempoPercent, kMaxTempoPercent);
      controls.set_tempo_percent(settings.tempo_percent);
      show_note(effects, "Tempo " + std::to_string(settings.tempo_percent) + "%");
      break;
    case PlayerKey::KeyDown:
    case PlayerKey::KeyUp:
      settings.transpose = std::clamp(settings.transpose + (key == PlayerKey::KeyUp ? 1 : -1),
                                      -kMaxTranspose, kMaxTranspose);
      controls.set_transpose(settings.transpose);
      show_note(effects, "Key " + std::string(settings.transpose > 0 ? "+" : "") +
                             std::to_string(settings.transpose));
      break;
    case PlayerKey::NextChannel:
    case PlayerKey::PreviousChannel:
      // Adding 15 steps back one channel without going negative: from 0, 15 % 16 is 15, whereas -1
      // % 16 is -1 in C++ and would spoil the shift that makes `bit`.
      channels.selected =
          (channels.selected + (key == PlayerKey::NextChannel ? 1 : kMidiChannels - 1)) %
          kMidiChannels;
      if (effects.view != View::Channels)
        show_note(effects, channel_note("Chose", channels.selected));
      break;
    case PlayerKey::Mute:
    case PlayerKey::Solo: {
      std::uint16_t& mask = key == PlayerKey::Mute ? channels.muted : channels.soloed;
      // Flips this channel's bit alone; muted and soloed are kept apart, so a channel can be both.
      mask ^= bit;
      controls.set_audible(audible_channels(channels.muted, channels.soloed));
      const bool on = (mask & bit) != 0;
      show_note(effects, channel_note(key == PlayerKey::Mute ? (on ? "Muted" : "Unmuted")
                                                             : (on ? "Solo" : "No solo"),
                                      channels.selected));
      break;
    }
    case PlayerKey::HearAll:
      // Both masks are cleared along with the sound, or the next mute or solo would bring the old
      // choices back.
      channels.muted = 0;
      channels.soloed = 0;
      controls.set_audible(0xFFFF);
      show_note(effects, "Every channel heard");
      break;
    case PlayerKey::Loop:
      // Any looping, a count too, turns to a single play. A count is not remembered: 3 becomes 1,
      // and the next press gives 0, for ever.
      settings.plays = settings.plays == 1 ? 0 : 1;
      show_note(effects, settings.plays == 1 ? "Loop off" : "Loop on");
      break;
    case PlayerKey::ChannelView:
      effects.view = effects.view == View::Channels ? View::Plain : View::Channels;
      break;
    case PlayerKey::Help:
      effects.view = effects.view == View::Help ? View::Plain : View::Help;
      break;
  }
  if (seek_s != 0) {
    // Position, length and step are all in seconds at the tempo set, and the target is turned back
    // into the song's own time. At 200 percent, song second 60 is shown as 30; 10 s forward is 40,
    // which is song second 80.
    const double at_s = shown_seconds(song, controls.current_tick(), settings.tempo_percent);
    const double total_s = song.length_seconds() * 100.0 / settings.tempo_percent;
    const double target_s = std::clamp(at_s + seek_s, 0.0, total_s);
    controls.seek_to(tick_at_seconds(song, target_s * settings.tempo_percent / 100.0));
  }
}

// Starting the song as the listener set it.
void apply_settings(SongControls& controls, const ListenerSettings& settings) {
  // Only what differs from the defaults is sent, so the controls must still be at theirs when this
  // is called.
  if (settings.tempo_percent != 100) controls.set_tempo_percent(settings.tempo_percent);
  if (settings.transpose != 0) controls.set_transpose(settings.transpose);
  if (settings.muted != 0 || settings.soloed != 0) {
    controls.set_audible(audible_channels(settings.muted, settings.soloed));
  }
}

}  // namespace picktune::player
