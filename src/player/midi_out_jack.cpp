// SPDX-License-Identifier: MIT
// MIDI out through JACK: a client "picktune" with one MIDI output port,
// connected to the port the listener names. JACK's process callback renders
// one period of the song at a time and stamps every message with its frame
// in the period, so each plays to the frame. The song starts once the
// connection is in JACK's order of clients: before that the port's first
// periods could reach the synthesizer a period late.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "player/midi_out.h"

namespace picktune::player {
namespace {

class JackMidiOut : public MidiOut {
 public:
  explicit JackMidiOut(MidiSequencer& sequencer) : sequencer_(sequencer) {}
  ~JackMidiOut() override {
    if (client_ != nullptr) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  JackMidiOut(const JackMidiOut&) = delete;
  JackMidiOut& operator=(const JackMidiOut&) = delete;

  // Empty when it plays, else the line to show.
  std::string open(const std::string& target) {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server_name = server != nullptr && *server != '\0' ? server : "default";
    // JACK's own messages would land on the player's screen.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status{};
    client_ = jack_client_open("picktune", JackNoStartServer, &status);
    if (client_ == nullptr) {
      return "No JACK server runs (server " + shown_port_name(server_name) +
             "): start it, or set JACK_DEFAULT_SERVER to the server's name.";
    }
    port_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port_ == nullptr) return "The JACK MIDI output port cannot be made.";
    rate_ = jack_get_sample_rate(client_);
    jack_set_process_callback(client_, process, this);
    const jack_port_t* input = jack_port_by_name(client_, target.c_str());
    if (input == nullptr || (jack_port_flags(input) & JackPortIsInput) == 0 ||
        std::string_view(jack_port_type(input)) != JACK_DEFAULT_MIDI_TYPE) {
      return "The JACK MIDI input " + shown_port_name(target) + " is not there (on server " +
             shown_port_name(server_name) + "): jack_lsp -t lists the ports.";
    }
    jack_set_graph_order_callback(client_, graph_ordered, this);
    if (jack_activate(client_) != 0) return "The JACK client cannot be started.";
    if (jack_connect(client_, jack_port_name(port_), target.c_str()) != 0) {
      return "The JACK MIDI input " + shown_port_name(target) + " cannot be connected.";
    }
    // The new order, then two whole periods in it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!ordered_.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t from = periods_.load();
    while (periods_.load() < from + 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    started_.store(true);
    return {};
  }

 private:
  static int graph_ordered(void* data) {
    static_cast<JackMidiOut*>(data)->ordered_.store(true);
    return 0;
  }

  static int process(jack_nframes_t frames, void* data) {
    auto* self = static_cast<JackMidiOut*>(data);
    void* buffer = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buffer);
    self->periods_.fetch_add(1);
    if (!self->started_.load()) return 0;
    jack_nframes_t last = 0;
    const double rate = self->rate_;
    self->sequencer_.render(frames / rate,
                            [&](double offset_s, std::span<const std::uint8_t> bytes) {
                              auto frame = static_cast<jack_nframes_t>(offset_s * rate);
                              frame = std::clamp(frame, last, frames - 1);
                              last = frame;
                              jack_midi_event_write(buffer, frame, bytes.data(), bytes.size());
                            });
    return 0;
  }

  MidiSequencer& sequencer_;
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  double rate_ = 48000;
  std::atomic<bool> ordered_{false};
  std::atomic<bool> started_{false};
  std::atomic<std::uint64_t> periods_{0};
};

}  // namespace

MidiOutOpened open_jack_midi_out(const std::string& port, MidiSequencer& sequencer) {
  auto out = std::make_unique<JackMidiOut>(sequencer);
  std::string error = out->open(port);
  if (!error.empty()) return MidiOutOpened{nullptr, error};
  return MidiOutOpened{std::move(out), {}};
}

}  // namespace picktune::player
