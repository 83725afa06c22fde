// SPDX-License-Identifier: MIT
// Playback into a WAV file: the song rendered block by block as fast as it
// can, and written as fluidsynth's file renderer writes it.
#include <fluidsynth.h>
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "player/playback.h"
#include "player/playback_parts.h"

namespace picktune::player {

std::optional<PlaybackFailure> Playback::start_wav_file(const std::string& path) {
  if (const int error = wav_file_.create(path, Replaces::OnlyARegularFile); error != 0) {
    if (error == EEXIST || error == EISDIR) {
      return failure(PlaybackProblem::AudioFile,
                     "The audio file " + path + " is " + name_holds_words(wav_file_.holds()) +
                         ", not a regular file: it is left as it is; set PICKTUNE_AUDIO_FILE "
                         "to a new .wav file.");
    }
    return failure(PlaybackProblem::AudioFile, "The audio file " + path + " cannot be written (" +
                                                   std::strerror(error) +
                                                   "): check the folder and its rights.");
  }
  return std::nullopt;
}

std::optional<PlaybackFailure> Playback::render_to_file(const std::function<bool()>& keep_going) {
  // The file as fluidsynth's file renderer writes it: 16-bit PCM WAV, floats
  // taken as -1..1 and clipped there.
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate_.load() + 0.5);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(wav_file_.fd(), SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    return failure(
        PlaybackProblem::AudioFile,
        "The audio file " + wav_path_ + " cannot be written: check the folder and its rights.");
  }
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  int block_frames = 64;
  fluid_settings_getint(settings_, "audio.period-size", &block_frames);
  // The synthesizer renders block by block, and the song's end is looked
  // for after each block, as in fluidsynth's renderer; the blocks go to the
  // file kBlocksPerWrite at a time, in one write of 16 KB where that
  // renderer makes 64 of 256 bytes. The samples written are the same.
  constexpr std::size_t kBlocksPerWrite = 64;
  const auto frames_per_block = static_cast<std::size_t>(block_frames);
  std::vector<float> blocks_to_write(frames_per_block * 2 * kBlocksPerWrite);
  std::size_t frames_to_write = 0;
  const auto write_blocks = [&] {
    const auto frames = static_cast<sf_count_t>(frames_to_write);
    frames_to_write = 0;
    return frames == 0 || sf_writef_float(file, blocks_to_write.data(), frames) == frames;
  };
  bool write_failed = false;
  const auto write_failure = [&] {
    write_failed = true;
    return failure(PlaybackProblem::AudioFile,
                   "Writing the audio file " + wav_path_ + " failed (is the disk full?).");
  };
  std::optional<PlaybackFailure> result;
  // `keep_going` is asked every 441 blocks of 64 frames: 0.64 s of song, a
  // whole number of the milliseconds fluidsynth's player counts time in.
  constexpr std::uint64_t kBlocksPerCheck = 441;
  std::uint64_t blocks = 0;
  // A WAV file's sizes are 32-bit: 16-bit stereo frames of four bytes are
  // written up to the limit, and no further.
  constexpr std::uint64_t kFrameBytes = 4;
  std::uint64_t written = 0;
  while (true) {
    if (finished()) {
      if (plays_left_.load() <= 1) break;
      plays_left_.fetch_sub(1);
      restart();
    }
    if ((written + static_cast<std::uint64_t>(block_frames)) * kFrameBytes > wav_data_limit_) {
      const auto s = static_cast<long long>(static_cast<double>(written) / sample_rate_.load());
      char at[48];
      std::snprintf(at, sizeof at, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
      result =
          failure(PlaybackProblem::AudioFile, std::string("The audio file stops at ") + at +
                                                  " of the song: a WAV file holds at most 4 GB.");
      break;
    }
    apply_pending_seek();
    apply_listener_changes();
    const float gain = gain_.load();
    float* block = blocks_to_write.data() + frames_to_write * 2;
    fluid_synth_write_float(synth_, block_frames, block, 0, 2, block, 1, 2);
    frames_to_write += frames_per_block;
    if (frames_to_write == frames_per_block * kBlocksPerWrite && !write_blocks()) {
      result = write_failure();
      break;
    }
    written += static_cast<std::uint64_t>(block_frames);
    replaying_.store(false);
    seeking_to_.store(-1);
    note_block(static_cast<std::uint64_t>(block_frames), std::min(gain, gain_.load()),
               [&] { return peak_of(block, frames_per_block * 2); });
    if (++blocks % kBlocksPerCheck == 0 && keep_going && !keep_going()) break;
  }
  if (!write_blocks() && !result) result = write_failure();
  if (sf_close(file) != 0 && !result) result = write_failure();
  // What was written takes the name, also when a stop or the format's limit
  // cut it short; a write that failed leaves the name as it was.
  if (write_failed) {
    wav_file_.discard();
  } else if (wav_file_.commit() != 0 && !result) {
    result = write_failure();
  }
  if (!result && finished() && ended_early()) result = early_end_failure();
  return result;
}

}  // namespace picktune::player
