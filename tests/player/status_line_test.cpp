// The player's screen texts: the status row, safe titles, and the keys.
#include "player/status_line.h"

#include <gtest/gtest.h>

#include "player/player_keys.h"

namespace picktune::player {
namespace {

TEST(StatusRow, ShowsTitleTimesAndBarInAFixedLayout) {
  struct Case {
    double elapsed_s, total_s;
    bool paused;
    const char* row;
  } cases[] = {
      {0, 12.5, false,
       "Greensleeves                   0:00 / 0:12 [..............................]       "},
      {6.25, 12.5, true,
       "Greensleeves                   0:06 / 0:12 [###############...............] Paused"},
      {99, 12.5, false,  // past the end: shown as the end
       "Greensleeves                   0:12 / 0:12 [##############################]       "},
      {-3, 12.5, false,
       "Greensleeves                   0:00 / 0:12 [..............................]       "},
      {0, 0, false,  // an empty song is all played
       "Greensleeves                   0:00 / 0:00 [##############################]       "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_row("Greensleeves", c.elapsed_s, c.total_s, c.paused, 82), c.row)
        << c.elapsed_s;
  }
}

TEST(StatusRow, FitsItsWidthExactlyWithLongTitlesAndLongSongs) {
  const std::string long_title = "When the Saints Go Marching In, the long version";
  for (std::size_t width : {79u, 60u, 40u, 20u}) {
    std::string row = status_row(long_title, 3725, 7322, true, width);
    EXPECT_EQ(text_columns(row), width) << row;
  }
  EXPECT_EQ(status_row(long_title, 3725, 7322, false, 79),
            "When the Saints Go Marching In 1:02:05 / 2:02:02 [###########..........]       ");
  // Titles of several bytes per character count by characters.
  EXPECT_EQ(text_columns(status_row("F\xC3\xBCr Elise", 1, 2, false, 79)), 79u);
}

TEST(PrintableText, KeepsLettersAndTurnsEverythingElseIntoQuestionMarks) {
  struct Case {
    std::string raw;
    const char* shown;
  } cases[] = {
      {"  Ode to Joy \t", "Ode to Joy"},
      {"F\xFCr Elise", "F?r Elise"},                // Latin-1 byte
      {"F\xC3\xBCr Elise", "F\xC3\xBCr Elise"},     // UTF-8 kept
      {"\x1B[2J\x1B]0;x\x07Title", "?[2J?]0;x?Title"},  // no escape reaches the terminal
      {"Bidi\xE2\x80\xAEtxt", "Bidi???txt"},         // a direction override is not shown
      {"Wide\xE6\x97\xA5", "Wide???"},               // a wide character would break the row
      {"Broken\xC3", "Broken?"},
      {"Overlong\xE0\x80\xAF", "Overlong???"},
      {std::string("Nul\0in", 6), "Nul?in"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.raw, 40), c.shown) << c.raw;
  EXPECT_EQ(printable_text("abcdef", 3), "abc");
}

TEST(SongTitle, IsTheTrackNameElseTheFileName) {
  EXPECT_EQ(song_title("Canon in D", "canon in d.mid"), "Canon in D");
  EXPECT_EQ(song_title("", "canon in d.mid"), "canon in d");
  EXPECT_EQ(song_title(" \t ", "TWINKLE.MID"), "TWINKLE");
  EXPECT_EQ(song_title("", ".mid"), ".mid");
}

TEST(ClockText, MinutesAndSecondsThenHours) {
  EXPECT_EQ(clock_text(0), "0:00");
  EXPECT_EQ(clock_text(59.99), "0:59");
  EXPECT_EQ(clock_text(61), "1:01");
  EXPECT_EQ(clock_text(3600), "1:00:00");
}

std::vector<PlayerKey> decode(std::string_view bytes, bool wait_after = false) {
  PlayerKeyDecoder decoder;
  std::vector<PlayerKey> keys;
  decoder.feed(bytes, keys);
  if (wait_after) decoder.wait_passed(keys);
  return keys;
}

TEST(PlayerKeys, StopPauseSeekVolumeAndWhatIsIgnored) {
  using K = PlayerKey;
  struct Case {
    const char* what;
    std::string bytes;
    bool wait_after;
    std::vector<PlayerKey> keys;
  } cases[] = {
      {"q", "q", false, {K::kStop}},
      {"Q", "Q", false, {K::kStop}},
      {"Ctrl-C", "\x03", false, {K::kStop}},
      {"space twice", "  ", false, {K::kPause, K::kPause}},
      {"lone Esc waits", "\x1B", false, {}},
      {"lone Esc after the wait", "\x1B", true, {K::kStop}},
      {"Up", "\x1B[A", true, {K::kForward60}},
      {"Down, Right, Left", "\x1B[B\x1B[C\x1B[D", false, {K::kBack60, K::kForward10, K::kBack10}},
      {"cursor keys in application mode", "\x1BOC\x1BOD", false, {K::kForward10, K::kBack10}},
      {"Ctrl-Right", "\x1B[1;5C", false, {K::kForward10}},
      {"plus and minus", "+-+", false, {K::kLouder, K::kSofter, K::kLouder}},
      {"F5", "\x1B[15~", true, {}},
      {"F1 as SS3", "\x1BOP", true, {}},
      {"Alt-q", "\x1Bq", true, {}},
      {"Esc Esc", "\x1B\x1B", true, {K::kStop, K::kStop}},
      {"Ctrl-C inside a sequence", "\x1B[1\x03", false, {K::kStop}},
      {"arrow then space", "\x1B[B ", false, {K::kBack60, K::kPause}},
      {"Home and End", "\x1B[H\x1B[F\x1BOH", false, {}},
      {"other letters", "ap\r\n", false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, c.wait_after), c.keys) << c.what;
}

TEST(PlayerKeys, AnEscapeSequenceSplitAcrossReadsIsStillOneSequence) {
  PlayerKeyDecoder decoder;
  std::vector<PlayerKey> keys;
  decoder.feed("\x1B", keys);
  EXPECT_TRUE(decoder.escape_pending());
  decoder.feed("[A", keys);
  EXPECT_FALSE(decoder.escape_pending());
  decoder.wait_passed(keys);
  EXPECT_EQ(keys, std::vector<PlayerKey>{PlayerKey::kForward60});
}

}  // namespace
}  // namespace picktune::player
