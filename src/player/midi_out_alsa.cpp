// SPDX-License-Identifier: MIT
// MIDI out through the ALSA sequencer: a client "picktune" with one port,
// connected to the port the listener names, and a queue of its own. A thread
// renders the song a little ahead of the queue's clock and schedules each
// message on the queue at its time, so the sequencer plays it on time
// however the thread is woken; what the keys ask for follows within that
// little while.
#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>

#include "player/midi_out.h"

namespace picktune::player {
namespace {

constexpr double kAheadSeconds = 0.04;
constexpr auto kWake = std::chrono::milliseconds(10);

// ALSA's own messages would land on the player's screen.
void no_message(const char*, int, const char*, int, const char*, ...) {}

double seconds_of(const snd_seq_real_time_t& time) { return time.tv_sec + time.tv_nsec / 1e9; }

class AlsaMidiOut : public MidiOut {
 public:
  explicit AlsaMidiOut(MidiSequencer& sequencer) : sequencer_(sequencer) {}
  ~AlsaMidiOut() override {
    if (thread_.joinable()) {
      stop_.store(true);
      thread_.join();
      // What is queued plays out before the port goes.
      snd_seq_drain_output(seq_);
      snd_seq_sync_output_queue(seq_);
    }
    if (encoder_ != nullptr) snd_midi_event_free(encoder_);
    if (seq_ != nullptr) snd_seq_close(seq_);
  }
  AlsaMidiOut(const AlsaMidiOut&) = delete;
  AlsaMidiOut& operator=(const AlsaMidiOut&) = delete;

  // Empty when it plays, else the line to show.
  std::string open(const std::string& target) {
    snd_lib_error_set_handler(no_message);
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
      seq_ = nullptr;
      return "No ALSA sequencer here (no /dev/snd/seq: the snd-seq module is not loaded).";
    }
    snd_seq_set_client_name(seq_, "picktune");
    port_ = snd_seq_create_simple_port(
        seq_, "picktune MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_seq_addr_t address{};
    if (port_ < 0 || snd_seq_parse_address(seq_, &address, target.c_str()) < 0 ||
        snd_seq_connect_to(seq_, port_, address.client, address.port) < 0) {
      return "The ALSA sequencer port " + shown_port_name(target) +
             " is not there: aplaymidi -l lists the ports.";
    }
    queue_ = snd_seq_alloc_named_queue(seq_, "picktune");
    if (queue_ < 0 || snd_midi_event_new(256 * 1024, &encoder_) < 0) {
      return "The ALSA sequencer gives no queue.";
    }
    snd_midi_event_no_status(encoder_, 1);
    snd_seq_start_queue(seq_, queue_, nullptr);
    snd_seq_drain_output(seq_);
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  double queue_seconds() {
    snd_seq_queue_status_t* status = nullptr;
    snd_seq_queue_status_alloca(&status);
    if (snd_seq_get_queue_status(seq_, queue_, status) < 0) return scheduled_s_;
    return seconds_of(*snd_seq_queue_status_get_real_time(status));
  }

  void schedule(double at_s, std::span<const std::uint8_t> bytes) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_midi_event_reset_encode(encoder_);
    if (snd_midi_event_encode(encoder_, bytes.data(), static_cast<long>(bytes.size()), &event) <=
            0 ||
        event.type == SND_SEQ_EVENT_NONE) {
      return;
    }
    snd_seq_real_time_t time{};
    time.tv_sec = static_cast<unsigned>(at_s);
    time.tv_nsec = static_cast<unsigned>((at_s - time.tv_sec) * 1e9);
    snd_seq_ev_set_source(&event, port_);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_schedule_real(&event, queue_, 0, &time);
    snd_seq_event_output(seq_, &event);
  }

  void run() {
    while (!stop_.load()) {
      const double until = queue_seconds() + kAheadSeconds;
      if (until > scheduled_s_) {
        const double from = scheduled_s_;
        sequencer_.render(until - from, [&](double offset_s, std::span<const std::uint8_t> bytes) {
          schedule(from + offset_s, bytes);
        });
        scheduled_s_ = until;
        snd_seq_drain_output(seq_);
      }
      std::this_thread::sleep_for(kWake);
    }
  }

  MidiSequencer& sequencer_;
  snd_seq_t* seq_ = nullptr;
  snd_midi_event_t* encoder_ = nullptr;
  int port_ = -1;
  int queue_ = -1;
  double scheduled_s_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

MidiOutOpened open_alsa_midi_out(const std::string& port, MidiSequencer& sequencer) {
  auto out = std::make_unique<AlsaMidiOut>(sequencer);
  std::string error = out->open(port);
  if (!error.empty()) return MidiOutOpened{nullptr, error};
  return MidiOutOpened{std::move(out), {}};
}

}  // namespace picktune::player
