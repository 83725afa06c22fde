#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_keys.h"

namespace picktune {
namespace {

using Keys = std::vector<Key>;

std::string printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      out += "ESC";
    } else if (byte < 32 || byte >= 127) {
      out += "\\x" + std::to_string(byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Bytes fed at once, then the wait for more runs out.
Keys decode_all(std::string_view bytes) {
  KeyDecoder decoder;
  Keys keys = decoder.feed(bytes);
  for (const Key key : decoder.timeout()) keys.push_back(key);
  return keys;
}

struct Case {
  std::string bytes;
  Keys keys;
};

TEST(KeyDecoder, TranslatesTheSequencesOfEachTerminal) {
  const Key other = KeyName::Other;
  const Case cases[] = {
      // plain bytes
      {"a", {Key('a')}},
      {"\r", {Key(13)}},
      {"\n", {Key(10)}},
      {"\t", {Key(9)}},
      {"\x03", {Key(3)}},
      {"\x7f", {Key(8)}},
      {"\x08", {Key(8)}},
      {std::string(1, '\0'), {KeyName::Ctrl2}},
      // cursor keys: xterm normal and application mode
      {"\x1b[A", {KeyName::Up}},
      {"\x1b[B", {KeyName::Down}},
      {"\x1b[C", {KeyName::Right}},
      {"\x1b[D", {KeyName::Left}},
      {"\x1bOA", {KeyName::Up}},
      {"\x1bOD", {KeyName::Left}},
      // Home and End in all their forms
      {"\x1b[H", {KeyName::Home}},
      {"\x1bOH", {KeyName::Home}},
      {"\x1b[1~", {KeyName::Home}},
      {"\x1b[7~", {KeyName::Home}},
      {"\x1b[F", {KeyName::End}},
      {"\x1bOF", {KeyName::End}},
      {"\x1b[4~", {KeyName::End}},
      {"\x1b[8~", {KeyName::End}},
      {"\x1b[2~", {KeyName::Insert}},
      {"\x1b[3~", {KeyName::Delete}},
      {"\x1b[5~", {KeyName::PageUp}},
      {"\x1b[6~", {KeyName::PageDown}},
      // function keys: xterm, rxvt and the Linux console
      {"\x1bOP", {function_key(0)}},
      {"\x1bOS", {function_key(3)}},
      {"\x1b[11~", {function_key(0)}},
      {"\x1b[15~", {function_key(4)}},
      {"\x1b[17~", {function_key(5)}},
      {"\x1b[21~", {function_key(9)}},
      {"\x1b[23~", {function_key(10)}},
      {"\x1b[24~", {function_key(11)}},
      {"\x1b[[A", {function_key(0)}},
      {"\x1b[[E", {function_key(4)}},
      // Ctrl forms: xterm's ;5 and rxvt's SS3 a-d and ^ ending
      {"\x1b[1;5D", {KeyName::CtrlLeft}},
      {"\x1b[1;5C", {KeyName::CtrlRight}},
      {"\x1bOd", {KeyName::CtrlLeft}},
      {"\x1bOc", {KeyName::CtrlRight}},
      {"\x1b[1;5H", {KeyName::CtrlHome}},
      {"\x1b[1;5F", {KeyName::CtrlEnd}},
      {"\x1b[7^", {KeyName::CtrlHome}},
      {"\x1b[8^", {KeyName::CtrlEnd}},
      {"\x1b[5;5~", {KeyName::CtrlPageUp}},
      {"\x1b[6;5~", {KeyName::CtrlPageDown}},
      {"\x1b[6^", {KeyName::CtrlPageDown}},
      {"\x1b[2;5~", {KeyName::CtrlInsert}},
      {"\x1b[3;5~", {KeyName::CtrlDelete}},
      {"\x1b[1;6D", {KeyName::CtrlLeft}},
      // Shift leaves the cursor keys as they are; Alt makes them ignored keys
      {"\x1b[1;2D", {KeyName::Left}},
      {"\x1b[d", {KeyName::Left}},
      {"\x1b[2$", {KeyName::Insert}},
      {"\x1b[1;3D", {other}},
      {"\x1b\x1b[A", {other}},
      // function keys with Shift, Ctrl or Alt
      {"\x1b[1;2P", {modified_function_key(0)}},
      {"\x1bO5P", {modified_function_key(0)}},
      {"\x1b[15;5~", {modified_function_key(4)}},
      {"\x1b[24;3~", {modified_function_key(11)}},
      {"\x1b[11^", {modified_function_key(0)}},
      {"\x1b[23$", {modified_function_key(10)}},
      {"\x1b[25~", {modified_function_key(2)}},
      {"\x1b[34~", {modified_function_key(9)}},
      {"\x1b\x1b[11~", {modified_function_key(0)}},
      // the keys standing for Pause and Ctrl-PrtSc
      {"\x1b[1;5A", {KeyName::Pause}},
      {"\x1bOa", {KeyName::Pause}},
      {"\x1b[P", {KeyName::Pause}},
      {"\x1b[57362u", {KeyName::Pause}},
      {"\x1b[1;5B", {KeyName::PrintEcho}},
      {"\x1bOb", {KeyName::PrintEcho}},
      {"\x1b[57361;5u", {KeyName::PrintEcho}},
      {"\x1b[27;5;13~", {KeyName::CtrlEnter}},
      {"\x1b[13;5u", {KeyName::CtrlEnter}},
      // Alt with a letter; with anything else an ignored key
      {"\x1bx", {KeyName::AltLetter}},
      {"\x1bQ", {KeyName::AltLetter}},
      {"\x1b"
       "1",
       {other}},
      {"\x1b\x7f", {other}},
      {"\x1b\xc3\xa9", {other}},
      // keypad in application mode
      {"\x1bOM", {Key(13)}},
      {"\x1bOk", {Key('+')}},
      {"\x1bOp", {Key('0')}},
      // unknown sequences are swallowed whole
      {"\x1b[Z", {other}},
      {"\x1b[E", {other}},
      {"\x1b[200~", {other}},
      {"\x1b[?1;2c", {other}},
      {"\x1b[99~x", {other, Key('x')}},
      {"\x1b[2 q", {other}},
      {"\x1b[[Z", {other}},
      // several keys in one read
      {"a\x1b[Db\x1bOHc", {Key('a'), KeyName::Left, Key('b'), KeyName::Home, Key('c')}},
      // a sequence broken off by a control code: dropped, the code kept
      {"\x1b[1\x03", {other, Key(3)}},
      // typed characters: UTF-8 to code page 437
      {"\xc3\xa9", {Key(130)}},                 // é
      {"\xe2\x94\x80", {Key(196)}},             // ─
      {"\xce\xb1", {Key(224)}},                 // α, which the editor ignores
      {"\xe2\x8c\x82", {Key(127)}},             // ⌂
      {"\xe2\x82\xac", {KeyName::Unmappable}},  // €: no code page 437 code
      {"\xf0\x9f\x8e\xb5", {KeyName::Unmappable}},
      {"\xff", {KeyName::Unmappable}},
      {"\xa9x", {KeyName::Unmappable, Key('x')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_all(c.bytes), c.keys) << "bytes=" << printable(c.bytes);
  }
}

TEST(KeyDecoder, EscapeKeyWaitsForTheTimeout) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b").empty());
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.timeout(), Keys{Key(27)});
  EXPECT_FALSE(decoder.pending());
  // What comes after the timeout is a key of its own.
  EXPECT_EQ(decoder.feed("x"), Keys{Key('x')});
}

TEST(KeyDecoder, TwoEscapesAloneAreTwoEscapeKeys) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed("\x1b\x1b").empty());
  EXPECT_EQ(decoder.timeout(), (Keys{Key(27), Key(27)}));
}

TEST(KeyDecoder, SequencesSplitAcrossReadsWaitForTheirRest) {
  struct Split {
    std::vector<std::string> reads;
    Keys keys;
  };
  const Split splits[] = {
      {{"\x1b", "[A"}, {KeyName::Up}},
      {{"\x1b[", "1;5", "D"}, {KeyName::CtrlLeft}},
      {{"\x1b", "x"}, {KeyName::AltLetter}},
      {{"\x1b", "\x1b", "[11~"}, {modified_function_key(0)}},
      {{"\xc3", "\xa9"}, {Key(130)}},
      {{"\xe2\x94",
        "\x80"
        "a"},
       {Key(196), Key('a')}},
  };
  for (const Split& split : splits) {
    KeyDecoder decoder;
    Keys keys;
    for (std::size_t i = 0; i < split.reads.size(); ++i) {
      for (const Key key : decoder.feed(split.reads[i])) keys.push_back(key);
      if (i + 1 < split.reads.size()) {
        EXPECT_TRUE(decoder.pending()) << printable(split.reads[i]);
      }
    }
    EXPECT_EQ(keys, split.keys) << printable(split.reads[0]) << "...";
    EXPECT_FALSE(decoder.pending());
  }
}

TEST(KeyDecoder, TimeoutResolvesWhatWasCutOff) {
  const Case cases[] = {
      {"\x1b[", {KeyName::Other}},  {"\x1bO", {KeyName::AltLetter}}, {"\x1b[1;5", {KeyName::Other}},
      {"\x1b[[", {KeyName::Other}}, {"\xc3", {KeyName::Unmappable}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed(c.bytes).empty()) << printable(c.bytes);
    EXPECT_EQ(decoder.timeout(), c.keys) << printable(c.bytes);
    EXPECT_FALSE(decoder.pending());
  }
}

TEST(KeyDecoder, EndlessGarbageSequenceIsDroppedWithoutWaiting) {
  KeyDecoder decoder;
  const Keys keys = decoder.feed("\x1b[" + std::string(40, '1'));
  EXPECT_EQ(keys, Keys{KeyName::Other});
  // The rest of it is still dropped until the wait for more runs out.
  EXPECT_TRUE(decoder.feed("111").empty());
  EXPECT_TRUE(decoder.pending());
  EXPECT_TRUE(decoder.timeout().empty());
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.feed("1"), Keys{Key('1')});
}

TEST(KeyDecoder, OverlongSequenceGivesTheSameKeysHoweverItIsRead) {
  // Longer than any key's sequence, with a final byte that would make it Ins.
  const std::string bytes = "\x1b[" + std::string(40, '0') + "2~a";
  const Keys expected{KeyName::Other, Key('a')};
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    KeyDecoder decoder;
    Keys keys = decoder.feed(bytes.substr(0, cut));
    for (const Key key : decoder.feed(bytes.substr(cut))) keys.push_back(key);
    EXPECT_EQ(keys, expected) << "read cut after " << cut << " bytes";
  }
}

}  // namespace
}  // namespace picktune
