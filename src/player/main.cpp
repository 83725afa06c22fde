// SPDX-License-Identifier: MIT
// The player: the PLAY command, which plays one MIDI song and ends, and
// picktune-play, which plays MIDI files one after another.
//
//   play SONG.mid
//   picktune-play [OPTION]... FILE.mid...
//
// For PLAY the name is the menu's request with ".mid" added; it is found in
// the current folder as DOS would find it (see song_file.h), and so are the
// files picktune-play is given (a path is taken as given). Each song of
// picktune-play plays in a process of its own, as the one song of PLAY does.
// While the song plays, one row shows its title, elapsed and total time and a
// progress bar; Esc, Q or Ctrl-C stops, Space pauses and resumes, Left and
// Right move 10 s back and forward in the song, Down and Up 60 s, `+` and `-`
// change the volume in steps of 1 dB from the starting gain (shown on the row
// for a moment); a stop ends picktune-play's list too. The song ends when its
// sound does. The settings (system/settings.h, and the options of
// picktune-play) name the soundfont, the audio driver (else PulseAudio, then ALSA) and
// its device, the starting gain, and a WAV file to write the song into
// instead, as fast as the synthesizer can render it; a bad setting is one
// line, and its default is used.
// The keys of player_keys.h also change the tempo, the key, the channels
// heard and the loop, and show the channel view or every key below the row
// (key_actions.h); PICKTUNE_TEMPO and the like set how a song starts
// (listener_settings.h). With a MIDI port set (midi_out.h) the song goes
// there, with no soundfont and no audio device.
//
// A failure prints one line naming the cause and what to do and ends with a
// status that says which kind of failure it was; PLAY then waits for a key
// (at most 10 seconds, and not at all when standard input is not a terminal)
// so the line is read before the menu repaints, and picktune-play goes on
// with its next file. The song files and their folders are only ever read.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "player/key_actions.h"
#include "player/library_messages.h"
#include "player/listener_settings.h"
#include "player/midi_file.h"
#include "player/midi_out.h"
#include "player/midi_sequencer.h"
#include "player/play_screen.h"
#include "player/playback.h"
#include "player/player_keys.h"
#include "player/player_options.h"
#include "player/seek.h"
#include "player/song_controls.h"
#include "player/song_file.h"
#include "player/song_list.h"
#include "player/song_words.h"
#include "player/soundfont.h"
#include "player/status_line.h"
#include "player/stop_pause.h"
#include "player/terminal_session.h"
#include "system/settings.h"
#include "system/word_wrap.h"

namespace picktune::player {
namespace {

// Exit statuses.
constexpr int kEndedWell = 0;
constexpr int kUsage = 1;
constexpr int kNoSuchSong = 2;
constexpr int kBadSong = 3;
constexpr int kNoSoundfont = 4;
constexpr int kNoAudio = 5;
constexpr int kSynthFailed = 6;
// A song of picktune-play's list stopped by the listener: the list ends (the
// status of that song's process only).
constexpr int kStoppedInList = 7;

constexpr int kFailureWaitMs = 10'000;
constexpr std::size_t kNameColumns = 60;

// How this run reports: PLAY waits for a key after a failure, for the
// menu; picktune-play names itself at the start of its lines instead.
bool g_wait_after_failure = true;
std::string g_line_prefix;

int fail(TerminalSession& terminal, int status, const std::string& line) {
  // Broken at blanks, so no word is cut at the terminal's edge.
  std::string rows;
  for (const std::string& row :
       wrap_words(words_of(g_line_prefix + line), TerminalSession::row_width())) {
    rows += row + "\n";
  }
  write_error(rows);
  if (g_wait_after_failure && terminal.keys_from_terminal()) {
    write_error("Press any key to go on.");
    terminal.wait_for_key(kFailureWaitMs);
    write_error("\n");
  }
  return status;
}

// A failure outside a song's terminal session.
int fail_without_terminal(int status, const std::string& line) {
  write_error(g_line_prefix + line + "\n");
  return status;
}

// Prints `text` on standard output: 0, or 1 when it cannot be written.
int print_text(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kEndedWell;
  fail_without_terminal(kUsage, "write error");
  return kUsage;
}

constexpr const char* kCopyright =
    "Copyright (c) 2026 the picktune authors\n"
    "License MIT (Expat): free to use, change and share; there is NO WARRANTY.\n";

int status_for(PlaybackProblem problem) {
  switch (problem) {
    case PlaybackProblem::Soundfont:
      return kNoSoundfont;
    case PlaybackProblem::Song:
      return kBadSong;
    case PlaybackProblem::AudioDevice:
    case PlaybackProblem::AudioFile:
      return kNoAudio;
    case PlaybackProblem::Synth:
    case PlaybackProblem::None:
      break;
  }
  return kSynthFailed;
}

// Reports a playback failure; a song the synthesizer refuses is named.
int fail_playback(TerminalSession& terminal, const PlaybackFailure& failure,
                  const std::string& shown_name) {
  if (failure.problem == PlaybackProblem::Song) {
    return fail(terminal, status_for(failure.problem), shown_name + ": " + failure.message);
  }
  return fail(terminal, status_for(failure.problem), failure.message);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// True while the file renderer may go on: no stop key, no stop signal.
bool keep_rendering(TerminalSession& terminal, PlayerKeyDecoder& decoder) {
  if (TerminalSession::stop_requested()) return false;
  if (!terminal.keys_from_terminal()) return true;
  std::vector<PlayerKey> keys;
  decoder.feed(terminal.read_keys(0), keys);
  return std::find(keys.begin(), keys.end(), PlayerKey::Stop) == keys.end();
}

void report_first_block(const Playback& playback) {
  if (std::getenv("PICKTUNE_PLAYER_TIMING") == nullptr) return;
  auto first = playback.first_block_time();
  if (!first) return;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(first->time_since_epoch());
  write_error("first audio block at " + std::to_string(us.count()) + " us, processor time " +
              std::to_string(playback.first_block_processor_time().count()) + " us\n");
}

bool karaoke_name(const SongFile& file) {
  return file.path.size() >= 4 && strcasecmp(file.path.c_str() + file.path.size() - 4, ".kar") == 0;
}

// Plays the song to the MIDI port PICKTUNE_MIDI_OUT names, to its end or
// until stopped; the synthesizer is silenced at the end either way.
int play_to_midi_out(TerminalSession& terminal, const SongFile& file, const MidiSong& song,
                     const std::string& title, const std::string& spec,
                     const ListenerSettings& settings, int stopped_status) {
  std::string error;
  auto target = parse_midi_out(spec, error);
  if (!target) return fail(terminal, kNoAudio, error);
  if (int saved = capture_standard_error(); saved >= 0) set_error_output(saved);
  MidiSequencer sequencer(song);
  MidiOutControls controls(sequencer);
  apply_settings(controls, settings);
  MidiOutOpened out = open_midi_out(*target, sequencer);
  if (!out.out) return fail(terminal, kNoAudio, out.error);
  hold_song_while_stopped(sequencer);
  const bool ended =
      play_in_real_time(terminal, controls, song, title,
                        LyricLines(song_lyrics(song, karaoke_name(file))), settings, 0);
  // The notes off and resets go out before the port does.
  sequencer.stop();
  const auto deadline = SteadyClock::now() + std::chrono::seconds(1);
  while (!sequencer.finished() && SteadyClock::now() < deadline) terminal.read_keys(5);
  out.out.reset();
  return ended ? kEndedWell : stopped_status;
}

// Plays the song on the audio system the settings name (or the first that
// opens) to its end or until stopped. Returns the status when no audio opens;
// otherwise ends the program itself, at once, with `stopped_status` when the
// listener stopped the song.
int play_on_audio(TerminalSession& terminal, Playback& playback, const SongFile& file,
                  const MidiSong& song, const std::string& title, const std::string& shown_name,
                  const Settings& settings, const ListenerSettings& listener, int stopped_status) {
  if (auto failure =
          playback.start_audio(settings.audio_driver.value, settings.audio_device.value)) {
    failure->message = named_as_given(failure->message, settings);
    return fail_playback(terminal, *failure, shown_name);
  }
  hold_song_while_stopped(playback);
  SoundfontControls controls(playback);
  bool stopped = !play_in_real_time(terminal, controls, song, title,
                                    LyricLines(song_lyrics(song, karaoke_name(file))), listener,
                                    settings.gain_db());
  report_first_block(playback);
  if (!stopped && playback.ended_early()) {
    int status = fail_playback(terminal, playback.early_end_failure(), shown_name);
    playback.close_audio_if_safe();
    terminal.restore();
    std::_Exit(status);
  }
  // The audio driver is not taken down: its thread may sit in a write the
  // audio server has not yet accepted (a second or more on a server that is
  // just starting, for ever on one that hangs), and a stop must be at once.
  // Ending the process drops the stream, and with it what is still queued.
  // Only a JACK client leaves properly, as its server expects.
  playback.close_audio_if_safe();
  terminal.restore();
  std::_Exit(stopped ? stopped_status : kEndedWell);
}

// Plays (or writes) the song `requested` with `settings`; see play_on_audio
// for `stopped_status`.
int play_song(const std::string& requested, const Settings& settings, int stopped_status) {
  TerminalSession terminal;
  const std::string shown_name = printable_text(requested, kNameColumns);

  SongFile file = load_song_file(requested);
  switch (file.problem) {
    case SongFileProblem::None:
      break;
    case SongFileProblem::NotFound:
      return fail(terminal, kNoSuchSong,
                  "File not found: " + shown_name + " is not in this folder.");
    default:
      return fail(terminal, kNoSuchSong, shown_name + " " + file.error + ".");
  }
  MidiReadResult read = read_midi(file.bytes);
  if (!read.song) return fail(terminal, kBadSong, shown_name + ": " + read.error + ".");
  const MidiSong& song = *read.song;
  const std::size_t slash = file.path.rfind('/');
  const std::string title =
      song_title(song.title, slash == std::string::npos ? file.path : file.path.substr(slash + 1));

  std::string settings_error;
  auto listener = read_listener_settings(std::getenv, settings_error);
  if (!listener) return fail(terminal, kUsage, settings_error);
  // A song the reader mended goes to the synthesizer mended.
  const std::vector<std::uint8_t>& playable = song.playable.empty() ? file.bytes : song.playable;
  // To a MIDI port, unless the song is to be written to a file: no
  // soundfont, no audio device.
  if (!settings.midi_out.value.empty() && settings.audio_file.value.empty()) {
    return play_to_midi_out(terminal, file, song, title, settings.midi_out.value, *listener,
                            stopped_status);
  }

  const Setting& soundfont_setting = settings.soundfont;
  SoundfontChoice soundfont = choose_soundfont(
      soundfont_setting.value.c_str(), standard_soundfonts(),
      soundfont_setting.source.empty() ? "PICKTUNE_SOUNDFONT" : soundfont_setting.source);
  if (!soundfont.path) return fail(terminal, kNoSoundfont, soundfont.error);

  const std::string& wav = settings.audio_file.value;
  if (!wav.empty() && same_file(wav, file.path)) {
    return fail(terminal, kNoAudio,
                settings.audio_file.source == "PICKTUNE_AUDIO_FILE"
                    ? "PICKTUNE_AUDIO_FILE names the song itself: set it to a new .wav file."
                    : "The WAV file " + printable_text(wav, kNameColumns) +
                          " is the song itself: name a new .wav file.");
  }

  // The audio libraries may print to standard error while the song plays:
  // the screen is the menu's, so their lines are kept with the synthesizer's.
  if (wav.empty()) {
    if (int saved = capture_standard_error(); saved >= 0) set_error_output(saved);
  }
  Playback playback;
  if (auto failure = playback.open(*soundfont.path, playable, song.length_seconds(), wav)) {
    return fail_playback(terminal, *failure, shown_name);
  }
  playback.judge_song_end(song);
  if (settings.gain_db() != 0) playback.set_volume_db(settings.gain_db());
  SoundfontControls controls(playback);
  apply_settings(controls, *listener);
  if (!wav.empty()) {
    // A song looped for ever would never be written whole: it plays once more.
    playback.set_plays(listener->plays == 0 ? 2 : listener->plays);
    write_out("Writing " + title + " to " + printable_text(wav, kNameColumns) + "\n");
    PlayerKeyDecoder decoder;
    auto failure = playback.render_to_file([&] { return keep_rendering(terminal, decoder); });
    report_first_block(playback);
    if (failure) return fail_playback(terminal, *failure, shown_name);
    return kEndedWell;
  }
  return play_on_audio(terminal, playback, file, song, title, shown_name, settings, *listener,
                       stopped_status);
}

int run(int argc, char** argv) {
  // Names, titles and words are shown in the terminal's character set.
  std::setlocale(LC_CTYPE, "");
  const PlayerOptions options = parse_player_options(argc, argv);
  if (options.dos_command) {
    if (!options.error.empty()) {
      TerminalSession terminal;
      return fail(terminal, kUsage, options.error);
    }
  } else {
    g_wait_after_failure = false;
    g_line_prefix = "picktune-play: ";
    if (!options.error.empty()) {
      write_error("picktune-play: " + options.error + " (try 'picktune-play --help')\n");
      return kUsage;
    }
    if (options.help) return print_text(kPlayerUsage);
    if (options.version) {
      return print_text(std::string("picktune-play ") + PICKTUNE_VERSION + "\n" + kCopyright);
    }
  }
  Settings settings = load_settings();
  apply_player_options(options, settings);
  for (const std::string& problem : settings.problems) write_error(g_line_prefix + problem + "\n");
  // MIDI out is read where the synthesizer's output is chosen, from the
  // variable; a port from the file or -m is handed on through it.
  if (!settings.midi_out.value.empty() && settings.midi_out.source != "PICKTUNE_MIDI_OUT") {
    ::setenv("PICKTUNE_MIDI_OUT", settings.midi_out.value.c_str(), 1);
  }
  if (options.songs.size() == 1) return play_song(options.songs.front(), settings, kEndedWell);
  const std::optional<int> status = play_in_turn(
      options.songs,
      [&settings](const std::string& song) { return play_song(song, settings, kStoppedInList); },
      kStoppedInList);
  if (!status) return fail_without_terminal(kSynthFailed, "no process can be made for a song");
  return *status;
}

}  // namespace
}  // namespace picktune::player

int main(int argc, char** argv) { return picktune::player::run(argc, argv); }
