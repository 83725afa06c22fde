// SPDX-License-Identifier: MIT
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "support/latin1_locale.h"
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
Keys decode_all(std::string_view bytes, KeyDialect dialect = KeyDialect::Common) {
  KeyDecoder decoder(dialect);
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
      {"\xe2\x8c\x82", {Key(127)}},             // ⌂, the picture of code 127
      {"\xe2\x82\xac", {KeyName::Unmappable}},  // €: no code page 437 code
      {"\xf0\x9f\x8e\xb5", {KeyName::Unmappable}},
      {"\xff", {KeyName::Unmappable}},
      {"\xa9x", {KeyName::Unmappable, Key('x')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_all(c.bytes), c.keys) << "bytes=" << printable(c.bytes);
  }
}

// One key of the README's key table as a terminal sends it, out of keypad
// transmit mode (rmkx) and in it (smkx). The strings in keypad transmit mode
// are the terminfo entry's (infocmp); out of it, the terminal's own.
struct TerminalKey {
  const char* key;
  std::string normal;
  std::string keypad;
  Key expected;
};

// The keys every terminal sends as plain bytes in both modes.
const TerminalKey kControlKeys[] = {
    {"Enter", "\r", "\r", Key(13)},      {"Backspace (kbs)", "\x7f", "\x7f", Key(8)},
    {"Ctrl-H", "\x08", "\x08", Key(8)},  {"Tab", "\t", "\t", Key(9)},
    {"Esc", "\x1b", "\x1b", Key(27)},    {"Ctrl-B", "\x02", "\x02", Key(2)},
    {"Ctrl-F", "\x06", "\x06", Key(6)},  {"Ctrl-E", "\x05", "\x05", Key(5)},
    {"Ctrl-U", "\x15", "\x15", Key(21)}, {"Ctrl-R", "\x12", "\x12", Key(18)},
    {"Ctrl-C", "\x03", "\x03", Key(3)},
};

void expect_terminal(const char* term, const std::vector<TerminalKey>& keys) {
  const KeyDialect dialect = key_dialect_of(term, false);
  std::vector<TerminalKey> all(std::begin(kControlKeys), std::end(kControlKeys));
  all.insert(all.end(), keys.begin(), keys.end());
  for (const TerminalKey& k : all) {
    EXPECT_EQ(decode_all(k.normal, dialect), Keys{k.expected})
        << term << ", " << k.key << " out of keypad transmit mode: " << printable(k.normal);
    EXPECT_EQ(decode_all(k.keypad, dialect), Keys{k.expected})
        << term << ", " << k.key << " in keypad transmit mode: " << printable(k.keypad);
  }
}

TEST(KeyDecoder, XtermKeysInBothKeypadModes) {
  expect_terminal("xterm-256color",
                  {
                      {"Delete", "\x1b[3~", "\x1b[3~", KeyName::Delete},
                      {"Left", "\x1b[D", "\x1bOD", KeyName::Left},
                      {"Right", "\x1b[C", "\x1bOC", KeyName::Right},
                      {"Home", "\x1b[H", "\x1bOH", KeyName::Home},
                      {"End", "\x1b[F", "\x1bOF", KeyName::End},
                      {"Ctrl-Left", "\x1b[1;5D", "\x1b[1;5D", KeyName::CtrlLeft},
                      {"Ctrl-Right", "\x1b[1;5C", "\x1b[1;5C", KeyName::CtrlRight},
                      {"Ctrl-End", "\x1b[1;5F", "\x1b[1;5F", KeyName::CtrlEnd},
                      {"Insert", "\x1b[2~", "\x1b[2~", KeyName::Insert},
                      {"Ctrl-Up (Pause)", "\x1b[1;5A", "\x1b[1;5A", KeyName::Pause},
                      {"Ctrl-Down (Ctrl-PrtSc)", "\x1b[1;5B", "\x1b[1;5B", KeyName::PrintEcho},
                      {"keypad Enter", "\r", "\x1bOM", Key(13)},
                      {"Shift-Delete", "\x1b[3;2~", "\x1b[3;2~", KeyName::Delete},
                      {"Shift-Home", "\x1b[1;2H", "\x1b[1;2H", KeyName::Home},
                  });
}

TEST(KeyDecoder, StKeysInBothKeypadModes) {
  expect_terminal("st-256color",
                  {
                      {"Delete", "\x1b[P", "\x1b[3~", KeyName::Delete},
                      {"Left", "\x1b[D", "\x1bOD", KeyName::Left},
                      {"Right", "\x1b[C", "\x1bOC", KeyName::Right},
                      {"Home", "\x1b[H", "\x1b[1~", KeyName::Home},
                      {"End", "\x1b[4~", "\x1b[4~", KeyName::End},
                      {"Ctrl-Left", "\x1b[1;5D", "\x1b[1;5D", KeyName::CtrlLeft},
                      {"Ctrl-Right", "\x1b[1;5C", "\x1b[1;5C", KeyName::CtrlRight},
                      {"Ctrl-End", "\x1b[J", "\x1b[1;5F", KeyName::CtrlEnd},
                      {"Insert", "\x1b[4h", "\x1b[2~", KeyName::Insert},
                      {"Ctrl-Up (Pause)", "\x1b[1;5A", "\x1b[1;5A", KeyName::Pause},
                      {"Ctrl-Down (Ctrl-PrtSc)", "\x1b[1;5B", "\x1b[1;5B", KeyName::PrintEcho},
                      {"keypad Enter", "\r", "\x1bOM", Key(13)},
                      // Shift and Ctrl with the editing keys
                      {"Shift-Insert", "\x1b[4l", "\x1b[2;2~", KeyName::Insert},
                      {"Shift-Delete", "\x1b[2K", "\x1b[3;2~", KeyName::Delete},
                      {"Shift-Home", "\x1b[2J", "\x1b[1;2H", KeyName::Home},
                      {"Shift-End", "\x1b[K", "\x1b[1;2F", KeyName::End},
                      {"Ctrl-Insert", "\x1b[L", "\x1b[2;5~", KeyName::CtrlInsert},
                      {"Ctrl-Delete", "\x1b[M", "\x1b[3;5~", KeyName::CtrlDelete},
                  });
}

TEST(KeyDecoder, ScreenAndTmuxKeysInBothKeypadModes) {
  for (const char* term : {"screen", "tmux-256color"}) {
    expect_terminal(term,
                    {
                        {"Delete", "\x1b[3~", "\x1b[3~", KeyName::Delete},
                        {"Left", "\x1b[D", "\x1bOD", KeyName::Left},
                        {"Right", "\x1b[C", "\x1bOC", KeyName::Right},
                        {"Home", "\x1b[1~", "\x1b[1~", KeyName::Home},
                        {"End", "\x1b[4~", "\x1b[4~", KeyName::End},
                        {"Ctrl-Left", "\x1b[1;5D", "\x1b[1;5D", KeyName::CtrlLeft},
                        {"Ctrl-Right", "\x1b[1;5C", "\x1b[1;5C", KeyName::CtrlRight},
                        {"Ctrl-End", "\x1b[1;5F", "\x1b[1;5F", KeyName::CtrlEnd},
                        {"Ctrl-End (older tmux)", "\x1b[4;5~", "\x1b[4;5~", KeyName::CtrlEnd},
                        {"Insert", "\x1b[2~", "\x1b[2~", KeyName::Insert},
                        {"Ctrl-Up (Pause)", "\x1b[1;5A", "\x1b[1;5A", KeyName::Pause},
                        {"Ctrl-Down (Ctrl-PrtSc)", "\x1b[1;5B", "\x1b[1;5B", KeyName::PrintEcho},
                        {"keypad Enter", "\r", "\x1bOM", Key(13)},
                    });
  }
}

TEST(KeyDecoder, RxvtKeysInBothKeypadModes) {
  // rxvt's smkx sets only the keypad's mode; its cursor keys stay CSI A-D.
  expect_terminal("rxvt-unicode-256color",
                  {
                      {"Delete", "\x1b[3~", "\x1b[3~", KeyName::Delete},
                      {"Left", "\x1b[D", "\x1b[D", KeyName::Left},
                      {"Right", "\x1b[C", "\x1b[C", KeyName::Right},
                      {"Home", "\x1b[7~", "\x1b[7~", KeyName::Home},
                      {"End", "\x1b[8~", "\x1b[8~", KeyName::End},
                      {"Ctrl-Left", "\x1bOd", "\x1bOd", KeyName::CtrlLeft},
                      {"Ctrl-Right", "\x1bOc", "\x1bOc", KeyName::CtrlRight},
                      {"Ctrl-End", "\x1b[8^", "\x1b[8^", KeyName::CtrlEnd},
                      {"Insert", "\x1b[2~", "\x1b[2~", KeyName::Insert},
                      {"Ctrl-Up (Pause)", "\x1bOa", "\x1bOa", KeyName::Pause},
                      {"Ctrl-Down (Ctrl-PrtSc)", "\x1bOb", "\x1bOb", KeyName::PrintEcho},
                      {"keypad Enter", "\r", "\x1bOM", Key(13)},
                      {"keypad 7", "7", "\x1bOw", Key('7')},
                      {"Shift-Delete", "\x1b[3$", "\x1b[3$", KeyName::Delete},
                      {"Shift-End", "\x1b[8$", "\x1b[8$", KeyName::End},
                  });
}

TEST(KeyDecoder, LinuxConsoleKeysInBothKeypadModes) {
  // The console's terminfo entry has no smkx; a program may still set the
  // cursor and keypad application modes (CSI ?1h ESC =). Ctrl does not
  // change the cursor keys there, so Ctrl-B, Ctrl-F and Ctrl-E stand for
  // Ctrl-Left, Ctrl-Right and Ctrl-End (kControlKeys), and Ctrl-Up is Up.
  expect_terminal("linux", {
                               {"Delete", "\x1b[3~", "\x1b[3~", KeyName::Delete},
                               {"Left", "\x1b[D", "\x1bOD", KeyName::Left},
                               {"Right", "\x1b[C", "\x1bOC", KeyName::Right},
                               {"Home", "\x1b[1~", "\x1b[1~", KeyName::Home},
                               {"End", "\x1b[4~", "\x1b[4~", KeyName::End},
                               {"Insert", "\x1b[2~", "\x1b[2~", KeyName::Insert},
                               {"the Pause key", "\x1b[P", "\x1b[P", KeyName::Pause},
                               {"Ctrl-Up", "\x1b[A", "\x1bOA", KeyName::Up},
                               {"keypad Enter", "\r", "\x1bOM", Key(13)},
                               {"F1", "\x1b[[A", "\x1b[[A", function_key(0)},
                           });
  // The dialect comes from TERM, or from the console itself.
  EXPECT_EQ(key_dialect_of("linux-16color", false), KeyDialect::LinuxConsole);
  EXPECT_EQ(key_dialect_of("screen", true), KeyDialect::LinuxConsole);
  EXPECT_EQ(key_dialect_of("st-256color", false), KeyDialect::Common);
}

TEST(KeyDecoder, PicturesOfControlCodesAreRefusedNotKeys) {
  // A pasted heart (code 3) is no Ctrl-C, a note (13) no Enter, an arrow
  // (27) no Esc: text never acts as a key. Other glyphs are characters.
  for (int code = 1; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    const Key expected = code < 32 ? Key(KeyName::Unmappable) : Key(code);
    EXPECT_EQ(decode_all(cp437_glyph_utf8(c)), Keys{expected}) << "code " << code;
  }
}

TEST(KeyDecoder, Utf8CharsetNeedsNoLocaleOfTheCLibrary) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  const auto charset = LocaleCharset::utf8();
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before) << "the program's locale stays";
  EXPECT_TRUE(charset->is_utf8());
  EXPECT_EQ(charset->codeset(), "UTF-8");
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    EXPECT_EQ((*charset->glyphs())[code], cp437_glyph_utf8(c)) << "code " << code;
  }
  struct Utf8Case {
    std::string_view bytes;
    LocaleCharset::Step step;
  };
  for (const Utf8Case& c : {
           Utf8Case{"a", {U'a', 1, true}}, Utf8Case{"\xc3\xa9x", {U'\u00e9', 2, true}},
           Utf8Case{"\xe2\x96\x88", {U'\u2588', 3, true}},
           Utf8Case{"\xef\xbf\xbd", {U'\ufffd', 3, true}},
           Utf8Case{"\xe2\x96", {0, 0, true}},       // the rest still to come
           Utf8Case{"\x80", {0, 1, false}},          // a stray continuation byte
           Utf8Case{"\xc0\xa0", {0, 1, false}},      // an overlong form
           Utf8Case{"\xed\xa0\x80", {0, 1, false}},  // a surrogate
       }) {
    const LocaleCharset::Step step = charset->decode(c.bytes);
    EXPECT_EQ(step.code_point, c.step.code_point);
    EXPECT_EQ(step.length, c.step.length);
    EXPECT_EQ(step.valid, c.step.valid);
  }
}

TEST(KeyDecoder, Latin1LocaleDecodesTypedCharactersAndEncodesGlyphs) {
  const GeneratedLocale locale = latin1_locale();
  if (locale.name.empty()) GTEST_SKIP() << locale.why_not;
  ::setenv("LOCPATH", locale.locpath.c_str(), 1);
  const auto charset = LocaleCharset::of_locale(locale.name.c_str());
  std::setlocale(LC_CTYPE, "C");  // the charset keeps its own copy
  ::unsetenv("LOCPATH");
  ASSERT_NE(charset, nullptr);
  EXPECT_EQ(charset->codeset(), "ISO-8859-1");
  KeyDecoder decoder(KeyDialect::Common, charset);
  // é £ ñ ¿ each one byte; Latin-1's ¤ and the C1 control 0x85 have no code.
  EXPECT_EQ(decoder.feed("\xe9\xa3\xf1\xbf\xa4\x85\x1b[3~a"),
            (Keys{Key(130), Key(156), Key(164), Key(168), KeyName::Unmappable, KeyName::Unmappable,
                  KeyName::Delete, Key('a')}));
  EXPECT_FALSE(decoder.pending());
  // Glyphs go out in Latin-1 where it has them, else as ASCII.
  const auto glyphs = charset->glyphs();
  EXPECT_EQ((*glyphs)[130], "\xe9");
  EXPECT_EQ((*glyphs)[156], "\xa3");
  EXPECT_EQ((*glyphs)[0xD5], "+");  // a box corner
  EXPECT_EQ((*glyphs)['A'], "A");
  EXPECT_EQ((*glyphs)[3], "?");  // the heart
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
