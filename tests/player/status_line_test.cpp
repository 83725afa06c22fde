// SPDX-License-Identifier: MIT
// The player's screen texts: the status row, safe titles, and the keys.
#include "player/status_line.h"

#include <gtest/gtest.h>

#include <clocale>

#include "player/player_keys.h"

namespace picktune::player {
namespace {

// Sets the character set the texts are made for, and puts the old one back.
class CharacterSet {
 public:
  // setlocale with a null pointer only asks for the current name. The name is copied into a string
  // at once, because a later setlocale call may overwrite the storage it points to.
  explicit CharacterSet(const char* locale) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    // A locale the system does not have gives a null pointer and leaves the old one in force; the
    // tests assert ok() so that they do not go on in the wrong character set.
    ok_ = std::setlocale(LC_CTYPE, locale) != nullptr;
  }
  // The locale belongs to the whole process, so one left behind would change the results of later
  // tests.
  ~CharacterSet() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  // A copy would put the old locale back a second time, perhaps in the middle of another test.
  CharacterSet(const CharacterSet&) = delete;
  CharacterSet& operator=(const CharacterSet&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

// 24 bytes but 18 columns: the u-umlaut has two bytes and one column, the dash three bytes and one
// column, and the three Japanese letters three bytes and two columns each.
const char* const kElise = "F\xC3\xBCr Elise \xE2\x80\x93 \xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF";

// The 82 columns are 30 of title, a space, 11 of times, a space, 25 of bar with its brackets, and
// 14 for a space and the note. Times are cut to whole seconds, 12.5 to 0:12, while the bar rounds:
// half of 23 cells is 11.5 and shows as 12.
TEST(StatusRow, ShowsTitleTimesAndBarInAFixedLayout) {
  struct Case {
    double elapsed_s, total_s;
    bool paused;
    const char* row;
  } cases[] = {
      {0, 12.5, false,
       "Greensleeves                   0:00 / 0:12 [.......................]              "},
      {6.25, 12.5, true,
       "Greensleeves                   0:06 / 0:12 [############...........] Paused       "},
      {99, 12.5, false,  // past the end: shown as the end
       "Greensleeves                   0:12 / 0:12 [#######################]              "},
      {-3, 12.5, false,
       "Greensleeves                   0:00 / 0:12 [.......................]              "},
      {0, 0, false,  // an empty song is all played
       "Greensleeves                   0:00 / 0:00 [#######################]              "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_row("Greensleeves", c.elapsed_s, c.total_s, c.paused, 82), c.row)
        << c.elapsed_s;
  }
}

TEST(StatusRow, ANoteStandsBesideTheBarWhichKeepsItsPlace) {
  const std::string bar = "Greensleeves                   0:06 / 0:12 [############...........]";
  // The 13 letters and the space before them fill the 14 columns exactly, so the bar keeps its 23
  // cells.
  EXPECT_EQ(status_row("Greensleeves", 6.25, 12.5, false, 82, "Volume -40 dB"),
            bar + " Volume -40 dB");
  // The note for a moment in place of "Paused".
  EXPECT_EQ(status_row("Greensleeves", 6.25, 12.5, true, 82, "Volume +1 dB"),
            bar + " Volume +1 dB ");
  // A longer one takes columns of the bar, down to ten, then is cut.
  EXPECT_EQ(status_row("Greensleeves", 6.25, 12.5, false, 82, "Tempo 120% Key +3 Loop"),
            "Greensleeves                   0:06 / 0:12 [#######.......] Tempo 120% Key +3 Loop");
  // With the bar at its least, ten cells, 27 columns are left: a space and 26 of the 40 letters.
  EXPECT_EQ(status_row("Greensleeves", 6.25, 12.5, false, 82, std::string(40, 'x')),
            "Greensleeves                   0:06 / 0:12 [#####.....] " + std::string(26, 'x'));
}

TEST(StatusRow, FitsItsWidthExactlyWithLongTitlesAndLongSongs) {
  CharacterSet utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  const std::string long_title = "When the Saints Go Marching In, the long version";
  // At 20 columns the two times alone need 17, so title and bar must give way and the row still
  // has to come out exact.
  for (std::size_t width : {79u, 60u, 40u, 20u}) {
    std::string row = status_row(long_title, 3725, 7322, true, width);
    EXPECT_EQ(text_columns(row), width) << row;
    // Wide letters count two columns each.
    row = status_row(std::string(kElise) + kElise + kElise, 3725, 7322, true, width);
    EXPECT_EQ(text_columns(row), width) << row;
  }
  // The title is cut to 30 columns, and 3725 of 7322 seconds fills 7 of the 14 cells that the
  // longer times leave to the bar.
  EXPECT_EQ(status_row(long_title, 3725, 7322, false, 79),
            "When the Saints Go Marching In 1:02:05 / 2:02:02 [#######.......]              ");
  // Titles of several bytes per character count by columns.
  EXPECT_EQ(text_columns(status_row("F\xC3\xBCr Elise", 1, 2, false, 79)), 79u);
  // 18 columns of title in a field of 24.
  const std::string start = std::string(kElise) + "       0:00 / 77:40:20 [";
  // Six columns of padding and the space between the fields make the seven blanks. Padding by
  // bytes would add none, as the title has 24 of them.
  EXPECT_EQ(status_row(kElise, 0, 279620, false, 67).substr(0, start.size()), start);
}

// Bytes that are not valid UTF-8 become one question mark each, so the overlong form gives three.
// A valid character that must not be shown becomes a single one, however many bytes it has.
TEST(PrintableText, KeepsWhatTheTerminalShowsAndTurnsEverythingElseIntoQuestionMarks) {
  CharacterSet utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  struct Case {
    // A std::string with a given length, since a plain C string would end at the NUL of the last
    // row.
    std::string raw;
    const char* shown;
  } cases[] = {
      {"  Ode to Joy \t", "Ode to Joy"},
      {"F\xFCr Elise", "F?r Elise"},             // Latin-1 byte: no UTF-8
      {"F\xC3\xBCr Elise", "F\xC3\xBCr Elise"},  // UTF-8 kept
      {kElise, kElise},                          // wide letters too
      {"Cafe\xCC\x81", "Cafe\xCC\x81"},          // a combining mark on its letter
      {"\xCC\x81x", "?x"},                       // but not on nothing
      {"Emoji \xF0\x9F\x8E\xB5", "Emoji \xF0\x9F\x8E\xB5"},
      {"\x1B[2J\x1B]0;x\x07Title", "?[2J?]0;x?Title"},  // no escape reaches the terminal
      {"Bidi\xE2\x80\xAEtxt", "Bidi?txt"},              // a direction override is not shown
      {"Zero\xE2\x80\x8Bwidth", "Zero?width"},
      {"C1\xC2\x9B", "C1?"},
      {"Broken\xC3", "Broken?"},
      {"Overlong\xE0\x80\xAF", "Overlong???"},
      {"Surrogate\xED\xA0\x80", "Surrogate???"},
      {std::string("Nul\0in", 6), "Nul?in"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.raw, 40), c.shown) << c.raw;
  EXPECT_EQ(printable_text("abcdef", 3), "abc");
  // Cut at a column, never inside a character: a wide one that does not fit is left out.
  const std::string sonata = "\xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF";
  // Two wide letters take four columns and the third would need a sixth, so six bytes stay and the
  // fifth column is not filled.
  EXPECT_EQ(printable_text(sonata, 5), sonata.substr(0, 6));
  EXPECT_EQ(printable_text(sonata, 6), sonata);
  EXPECT_EQ(text_columns(printable_text(kElise, 40)), 18u);
}

TEST(PrintableText, InAnAsciiTerminalOtherLettersAreQuestionMarks) {
  CharacterSet ascii("C");
  ASSERT_TRUE(ascii.ok());
  // One question mark for each character, not each byte: the text is still read as UTF-8 where the
  // terminal cannot show it.
  EXPECT_EQ(printable_text(kElise, 40), "F?r Elise ? ???");
  EXPECT_EQ(text_columns(status_row(kElise, 1, 2, false, 79)), 79u);
}

TEST(SongTitle, IsTheTrackNameElseTheFileName) {
  CharacterSet utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  EXPECT_EQ(song_title("Canon in D", "canon in d.mid"), "Canon in D");
  EXPECT_EQ(song_title("", "canon in d.mid"), "canon in d");
  // A name of blanks counts as none, and the extension is taken off in capitals too.
  EXPECT_EQ(song_title(" \t ", "TWINKLE.MID"), "TWINKLE");
  // Taking the extension off here would leave no title at all.
  EXPECT_EQ(song_title("", ".mid"), ".mid");
  EXPECT_EQ(song_title("", std::string(kElise) + ".mid"), kElise);
  // A sequencer's placeholder is no title.
  for (const char* placeholder : {"untitled", "Untitled 3", "Track 1", "TRACK-01", "Track #12",
                                  "New Track", "Sequence", "unnamed", "  track  "}) {
    // A placeholder is one of the stock words, in any case, alone or with just a number after it.
    EXPECT_EQ(song_title(placeholder, "Moonlight.mid"), "Moonlight") << placeholder;
  }
  // The whole name has to fit the pattern: a stock word with more words after it is a title, and
  // so is a number alone.
  for (const char* name : {"Track of the Year", "Tracks", "Untitled Love Song", "1"}) {
    EXPECT_EQ(song_title(name, "Moonlight.mid"), name);
  }
}

TEST(Lyrics, ALineAtATimeBuiltUpAsTheWordsCome) {
  CharacterSet utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  // A backslash or slash at the start of a text begins a new line and is not shown; a CR at the
  // end closes the line.
  LyricLines lines({{100, 0, "\\Hap"},
                    {200, 0, "py "},
                    {300, 0, "birth"},
                    {400, 0, "day"},
                    {500, 0, "/to "},
                    {600, 0, "you\r"},
                    {700, 0, "Hap"},
                    {800, 0, "/"}});
  struct Case {
    std::uint64_t tick;
    const char* line;
  } cases[] = {
      {0, ""},      {99, ""},        {100, "Hap"}, {250, "Happy "}, {499, "Happy birthday"},
      {500, "to "}, {650, "to you"}, {700, "Hap"}, {800, ""},       {100000, ""}};
  // A text counts from its own tick on: nothing at 99, "Hap" at 100. A line closed by CR stays on
  // show until the next text, so "to you" still stands at 650, while the lone slash at 800 clears
  // the row.
  for (const auto& c : cases) EXPECT_EQ(lines.line_at(c.tick), c.line) << c.tick;
  EXPECT_TRUE(LyricLines(std::vector<SongText>{}).empty());
  EXPECT_FALSE(lines.empty());

  EXPECT_EQ(lyric_row("Happy", 8), "Happy   ");
  // Too long: the end, the words just sung, stays; wide letters count two columns.
  EXPECT_EQ(lyric_row("one two three", 9), "two three");
  // Seven columns hold the three wide letters and the blank before them.
  EXPECT_EQ(lyric_row(kElise, 7), " \xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF");
  EXPECT_EQ(lyric_row(kElise, 6), "\xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF");
  // Three wide letters need six columns, so only two stay, and a blank at the right fills the
  // fifth column.
  EXPECT_EQ(lyric_row(kElise, 5), "\xE3\x83\x8A\xE3\x82\xBF ");
  // The escape becomes a question mark first, which makes eight columns, and the last six of them
  // are kept.
  EXPECT_EQ(lyric_row("\x1B[31mred", 6), "31mred");
}

TEST(ClockText, MinutesAndSecondsThenHours) {
  EXPECT_EQ(clock_text(0), "0:00");
  // Seconds are cut, not rounded, so the clock does not run ahead of the song.
  EXPECT_EQ(clock_text(59.99), "0:59");
  EXPECT_EQ(clock_text(61), "1:01");
  EXPECT_EQ(clock_text(3600), "1:00:00");
}

// Feeds the bytes to a new decoder, so no half-read sequence carries over between cases.
// wait_after plays the part of the pause in which no further byte came.
std::vector<PlayerKey> decode(std::string_view bytes, bool wait_after = false) {
  PlayerKeyDecoder decoder;
  std::vector<PlayerKey> keys;
  decoder.feed(bytes, keys);
  if (wait_after) decoder.wait_passed(keys);
  return keys;
}

// An Esc may be the key itself or the start of a sequence, so it gives nothing until the wait has
// passed. Sequences with no meaning here are swallowed whole: Alt-q must not stop the player as q
// does. Ctrl-C stops it even inside an unfinished sequence.
TEST(PlayerKeys, StopPauseSeekVolumeAndWhatIsIgnored) {
  using K = PlayerKey;
  struct Case {
    const char* what;
    std::string bytes;
    bool wait_after;
    std::vector<PlayerKey> keys;
  } cases[] = {
      {"q", "q", false, {K::Stop}},
      {"Q", "Q", false, {K::Stop}},
      {"Ctrl-C", "\x03", false, {K::Stop}},
      {"space twice", "  ", false, {K::Pause, K::Pause}},
      {"lone Esc waits", "\x1B", false, {}},
      {"lone Esc after the wait", "\x1B", true, {K::Stop}},
      {"Up", "\x1B[A", true, {K::Forward60}},
      {"Down, Right, Left", "\x1B[B\x1B[C\x1B[D", false, {K::Back60, K::Forward10, K::Back10}},
      {"cursor keys in application mode", "\x1BOC\x1BOD", false, {K::Forward10, K::Back10}},
      {"Ctrl-Right", "\x1B[1;5C", false, {K::Forward10}},
      {"plus and minus", "+-+", false, {K::Louder, K::Softer, K::Louder}},
      {"F5", "\x1B[15~", true, {}},
      {"F1 as SS3", "\x1BOP", true, {}},
      {"Alt-q", "\x1Bq", true, {}},
      {"Esc Esc", "\x1B\x1B", true, {K::Stop, K::Stop}},
      {"Ctrl-C inside a sequence", "\x1B[1\x03", false, {K::Stop}},
      {"arrow then space", "\x1B[B ", false, {K::Back60, K::Pause}},
      {"Home and End", "\x1B[H\x1B[F\x1BOH", false, {}},
      {"other letters", "ap\r\n", false, {}},
  };
  // Whole lists are compared, so an extra, missing or misplaced key fails the case.
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, c.wait_after), c.keys) << c.what;
}

TEST(PlayerKeys, AnEscapeSequenceSplitAcrossReadsIsStillOneSequence) {
  PlayerKeyDecoder decoder;
  std::vector<PlayerKey> keys;
  decoder.feed("\x1B", keys);
  // This is how the caller learns that a wait is needed to settle what the Esc was.
  EXPECT_TRUE(decoder.escape_pending());
  decoder.feed("[A", keys);
  EXPECT_FALSE(decoder.escape_pending());
  // The sequence is complete, so the wait must not turn its Esc into a Stop as well.
  decoder.wait_passed(keys);
  EXPECT_EQ(keys, std::vector<PlayerKey>{PlayerKey::Forward60});
}

}  // namespace
}  // namespace picktune::player
