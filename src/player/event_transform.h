// SPDX-License-Identifier: MIT
// What the listener changes in the music on its way to the synthesizer:
// transposition (never on the drum channel, 10), and which channels are
// heard (mute and solo). The song's own events stay as they are; each
// channel message passes through here and comes out changed, or not at all.
//
// Every note that sounds is remembered with the key it was sent as, so its
// note off goes to that same key whatever the transposition is by then, and
// a change that would leave notes hanging releases them first: a change of
// transposition releases the transposed notes, and a channel silenced by a
// mute or a solo has its notes released at once. Pure logic: the messages go
// to a callback, so one instance serves the soundfont and MIDI out alike.
#pragma once

#include <array>
#include <cstdint>

namespace picktune::player {

constexpr int kMidiChannels = 16;
constexpr int kDrumChannel = 9;  // channel 10, counted from 0
constexpr int kMaxTranspose = 12;

// A channel message: status with channel (0x80-0xEF) and its data bytes.
struct ChannelMessage {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  int channel() const { return status & 0x0F; }
  int kind() const { return status & 0xF0; }
};

// The channels heard, one bit per channel: the soloed ones when any is
// soloed, else all but the muted.
std::uint16_t audible_channels(std::uint16_t muted, std::uint16_t soloed);

class EventTransform {
 public:
  // Passes `message` on changed, or drops it: notes on silenced channels are
  // dropped, notes elsewhere but on the drum channel are transposed (a key
  // moved outside 0-127 is dropped), a note off goes where its note on went.
  template <typename Send>
  void apply(const ChannelMessage& message, Send&& send);

  // Sets the transposition (kept within +-kMaxTranspose) after releasing the
  // notes sounding transposed. Returns the transposition in force.
  template <typename Send>
  int set_transpose(int semitones, Send&& send);
  int transpose() const { return transpose_; }

  // Sets the channels heard; the notes of each channel no longer heard are released.
  template <typename Send>
  void set_audible(std::uint16_t channels, Send&& send);
  std::uint16_t audible() const { return audible_; }

  // Note offs for every note sounding on the channels of `channels`.
  template <typename Send>
  void release(std::uint16_t channels, Send&& send);

  // Forgets every note sounding (after the synthesizer was silenced as a whole).
  void forget_notes() { sent_as_.fill({}); }

  // True while some note sounds on `channel`.
  bool sounding(int channel) const;

 private:
  bool note_released(int channel, int key, ChannelMessage& off);

  int transpose_ = 0;
  std::uint16_t audible_ = 0xFFFF;
  // The key each sounding note was sent as, plus one (0: not sounding).
  std::array<std::array<std::uint8_t, 128>, kMidiChannels> sent_as_{};
};

template <typename Send>
void EventTransform::apply(const ChannelMessage& message, Send&& send) {
  const int kind = message.kind();
  const int channel = message.channel();
  const bool note_on = kind == 0x90 && message.data2 > 0;
  const bool note_off = kind == 0x80 || (kind == 0x90 && message.data2 == 0);
  if (note_off) {
    ChannelMessage off;
    if (note_released(channel, message.data1, off)) {
      off.data2 = kind == 0x80 ? message.data2 : 64;
      send(off);
    }
    return;
  }
  if (note_on || kind == 0xA0) {
    if ((audible_ >> channel & 1) == 0) return;
    const int shift = channel == kDrumChannel ? 0 : transpose_;
    const int key = message.data1 + shift;
    if (key < 0 || key > 127) return;
    if (kind == 0xA0) {
      if (sent_as_[channel][message.data1] == key + 1) {
        send(ChannelMessage{message.status, static_cast<std::uint8_t>(key), message.data2});
      }
      return;
    }
    // A key struck again while it sounds: the earlier note ends first when
    // it went elsewhere.
    ChannelMessage off;
    if (sent_as_[channel][message.data1] != key + 1 && note_released(channel, message.data1, off)) {
      send(off);
    }
    sent_as_[channel][message.data1] = static_cast<std::uint8_t>(key + 1);
    send(ChannelMessage{message.status, static_cast<std::uint8_t>(key), message.data2});
    return;
  }
  send(message);
}

template <typename Send>
int EventTransform::set_transpose(int semitones, Send&& send) {
  if (semitones > kMaxTranspose) semitones = kMaxTranspose;
  if (semitones < -kMaxTranspose) semitones = -kMaxTranspose;
  if (semitones != transpose_) release(0xFFFF & ~(1u << kDrumChannel), send);
  transpose_ = semitones;
  return transpose_;
}

template <typename Send>
void EventTransform::set_audible(std::uint16_t channels, Send&& send) {
  release(static_cast<std::uint16_t>(audible_ & ~channels), send);
  audible_ = channels;
}

template <typename Send>
void EventTransform::release(std::uint16_t channels, Send&& send) {
  for (int channel = 0; channel < kMidiChannels; ++channel) {
    if ((channels >> channel & 1) == 0) continue;
    for (int key = 0; key < 128; ++key) {
      ChannelMessage off;
      if (note_released(channel, key, off)) send(off);
    }
  }
}

}  // namespace picktune::player
