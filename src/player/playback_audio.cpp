// SPDX-License-Identifier: MIT
// Playback in real time: the audio driver's choice, and the block the driver
// calls back for.
#include <fluidsynth.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "player/playback.h"
#include "player/playback_parts.h"

namespace picktune::player {
namespace {

// A name from the environment made safe to show: plain ASCII, at most 40 characters.
std::string shown_name(std::string_view name) {
  std::string out;
  for (char c : name.substr(0, 40)) out += (c > 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// The setting that names the device (or server) for `driver`, or nullptr.
const char* device_setting(std::string_view driver) {
  if (driver == "alsa") return "audio.alsa.device";
  if (driver == "pulseaudio") return "audio.pulseaudio.device";
  if (driver == "oss") return "audio.oss.device";
  if (driver == "sdl2") return "audio.sdl2.device";
  if (driver == "jack") return "audio.jack.server";
  return nullptr;
}

}  // namespace

int Playback::render_block(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
  auto* self = static_cast<Playback*>(data);
  // Paused: the buffers come zeroed, and the song's clock (which runs on
  // rendered samples) stands still.
  if (self->paused_.load(std::memory_order_relaxed)) {
    self->silent_blocks_.fetch_add(1, std::memory_order_relaxed);
    return FLUID_OK;
  }
  self->apply_pending_seek();
  self->apply_listener_changes();
  const float gain = self->gain_.load();
  int result = FLUID_OK;
  if (self->replaying_.load()) {
    // The block in which the player makes a seek's jump, on its own.
    constexpr int kBlock = 64;
    const int first = std::min(len, kBlock);
    result = fluid_synth_process(self->synth_, first, nfx, fx, nout, out);
    self->replaying_.store(false);
    self->seeking_to_.store(-1);
    if (result == FLUID_OK && len > first) {
      std::vector<float*> fx_rest(fx, fx + nfx), out_rest(out, out + nout);
      for (auto& p : fx_rest) p += first;
      for (auto& p : out_rest) p += first;
      result = fluid_synth_process(self->synth_, len - first, nfx, fx_rest.data(), nout,
                                   out_rest.data());
    }
  } else {
    result = fluid_synth_process(self->synth_, len, nfx, fx, nout, out);
  }
  self->note_block(static_cast<std::uint64_t>(len), std::min(gain, self->gain_.load()), [&] {
    float peak = 0;
    for (int i = 0; i < nout; ++i)
      peak = std::max(peak, peak_of(out[i], static_cast<std::size_t>(len)));
    for (int i = 0; i < nfx; ++i)
      peak = std::max(peak, peak_of(fx[i], static_cast<std::size_t>(len)));
    return peak;
  });
  return result;
}

std::vector<std::string> Playback::audio_drivers() const {
  std::vector<std::string> drivers;
  fluid_settings_foreach_option(settings_, "audio.driver", &drivers,
                                [](void* data, const char*, const char* option) {
                                  // "file" is the WAV renderer's, not an audio system.
                                  if (std::string_view(option) == "file") return;
                                  static_cast<std::vector<std::string>*>(data)->push_back(option);
                                });
  std::sort(drivers.begin(), drivers.end());
  return drivers;
}

std::optional<PlaybackFailure> Playback::start_audio(const std::string& driver,
                                                     const std::string& device) {
  std::vector<std::string> tried = {"pulseaudio", "alsa"};
  if (!driver.empty()) {
    auto offered = audio_drivers();
    if (std::find(offered.begin(), offered.end(), driver) == offered.end()) {
      std::string names;
      for (const auto& name : offered) names += (names.empty() ? "" : ", ") + name;
      return failure(PlaybackProblem::AudioDevice,
                     "PICKTUNE_AUDIO_DRIVER=" + shown_name(driver) +
                         " is no audio driver of this synthesizer; it has " + names + ".");
    }
    tried = {driver};
  }
  for (const auto& name : tried) {
    fluid_settings_setstr(settings_, "audio.driver", name.c_str());
    if (const char* setting = device_setting(name); setting != nullptr && !device.empty()) {
      fluid_settings_setstr(settings_, setting, device.c_str());
    }
    if (name == "jack") {
      // As `fluidsynth -j`: the outputs go to the system's playback ports.
      fluid_settings_setint(settings_, "audio.jack.autoconnect", 1);
      fluid_settings_setstr(settings_, "audio.jack.id", "picktune");
    }
    driver_ = new_fluid_audio_driver2(settings_, render_block, this);
    if (driver_ != nullptr) {
      driver_name_ = name;
      // JACK plays at its server's rate, and fluidsynth takes that rate.
      double rate = sample_rate_.load();
      fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
      sample_rate_.store(rate);
      return std::nullopt;
    }
  }
  if (!driver.empty()) {
    std::string what = "The audio driver " + driver;
    if (!device.empty() && device_setting(driver) != nullptr) {
      what += " with PICKTUNE_AUDIO_DEVICE=" + shown_name(device);
    }
    return failure(PlaybackProblem::AudioDevice,
                   what +
                       " cannot be opened: check that its sound system runs, or set "
                       "PICKTUNE_AUDIO_FILE=song.wav to write the song to a file.");
  }
  return failure(PlaybackProblem::AudioDevice,
                 "No audio device can be opened (tried PulseAudio and ALSA): check the sound "
                 "settings, or set PICKTUNE_AUDIO_FILE=song.wav to write the song to a file.");
}

void Playback::close_audio_if_safe() {
  if (driver_ == nullptr || driver_name_ != "jack") return;
  delete_fluid_audio_driver(driver_);
  driver_ = nullptr;
}

}  // namespace picktune::player
