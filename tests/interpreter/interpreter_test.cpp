// SPDX-License-Identifier: MIT
// The built interpreter run for real, as a child process in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <regex>

#include "dos/cp437_text.h"
#include "dos/dos_pattern.h"
#include "dos/short_names.h"
#include "interpreter/folder_fixture.h"

namespace picktune {
namespace {

using test::dos_lines;
using test::read_file;
using test::run_interpreter;
using test::run_program;
using test::snapshot;
using test::TempFolder;
namespace fs = std::filesystem;

// Seconds since 1970 in UTC. The hours sit at the edges of a 12-hour clock: noon is listed as
// 12:00p, 23:59 as 11:59p and 00:05 as 12:05a. The expected lines hold only while the interpreter
// works in UTC, since another zone would move both hour and date.
constexpr std::time_t kJan1st1995Noon = 788961600;
constexpr std::time_t kDec31st1999At2359 = 946684740;
constexpr std::time_t kJune7th2026At0005 = 1780790700;

// " Directory of C:\tmp\picktune-interp-abc" for a folder of plain names.
std::string directory_line(const fs::path& folder) {
  std::string path = folder.string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return " Directory of C:" + path;
}

// The command has to redirect to DIRLIST.TXT in the folder, because that file is what gets read
// back. The checks are of the EXPECT kind, so a failed run is recorded and the caller still
// receives the lines. Nothing may appear on the screen, as the listing has gone to the file.
std::vector<std::string> listing_of(const TempFolder& folder, const std::string& command) {
  const test::ProgramRun run = run_interpreter(folder.path(), command);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  return dos_lines(read_file(folder.path() / "DIRLIST.TXT"));
}

// The file lines of a listing: all but the 5 heading and 2 summary lines.
std::vector<std::string> file_lines(const std::vector<std::string>& lines) {
  // With fewer than 7 lines the two iterators below would cross or leave the vector. Exactly 7 is
  // allowed and gives an empty list, the case of a folder without a match.
  if (lines.size() < 7) {
    ADD_FAILURE() << "listing of " << lines.size() << " lines";
    return {};
  }
  return {lines.begin() + 5, lines.end() - 2};
}

// Three of the six entries may be listed. The text file does not match the pattern, and the hidden
// file and the folder are left out although their names end in .mid.
TEST(DirCommand, WritesTheListingLayoutByteForByte) {
  TempFolder folder;
  folder.write("AIR.MID", 1234, kJan1st1995Noon);
  folder.write("blues.mid", 5678, kDec31st1999At2359);
  folder.write("Moonlight Sonata.mid", 0, kJune7th2026At0005);
  folder.write("notes.txt", 10);
  folder.write(".hidden.mid", 10);
  fs::create_directory(folder.path() / "SUB.MID");

  const test::ProgramRun run = run_interpreter(folder.path(), "DIR *.MID/O:N>DIRLIST.TXT");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string text = read_file(folder.path() / "DIRLIST.TXT");
  const std::vector<std::string> lines = dos_lines(text);
  // 5 heading lines, 3 files and 2 summary lines. This has to stop the test on failure, because
  // the checks below index up to lines[9].
  ASSERT_EQ(lines.size(), 10u) << text;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], " Volume in drive C has no label");
  // Only the shape of the serial number is checked, two groups of four upper-case hexadecimal
  // digits, so the test does not depend on its value.
  EXPECT_TRUE(
      std::regex_match(lines[2], std::regex(" Volume Serial Number is [0-9A-F]{4}-[0-9A-F]{4}")))
      << lines[2];
  EXPECT_EQ(lines[3], directory_line(folder.path()));
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "AIR      MID          1234 01-01-95 12:00p AIR.MID");
  EXPECT_EQ(lines[6], "BLUES    MID          5678 12-31-99 11:59p blues.mid");
  // The long name is cut to MOONLI, six letters, to leave room for ~1 in the eight columns of the
  // base. An empty file still shows its size as 0.
  EXPECT_EQ(lines[7], "MOONLI~1 MID             0 06-07-26 12:05a Moonlight Sonata.mid");
  // The sum covers the listed files alone: 1234 + 5678 + 0 = 6912. The 10 bytes of notes.txt and
  // of .hidden.mid are not in it.
  EXPECT_EQ(lines[8], "        3 file(s)           6912 bytes");
  // The number depends on the disk, so its place is checked instead. The number ends at column 32
  // and " bytes free" takes 11 more, which makes 43; the 18 blanks at least leave room for 14
  // digits.
  EXPECT_TRUE(std::regex_match(lines[9], std::regex(" {18,}[0-9]+ bytes free"))) << lines[9];
  EXPECT_EQ(lines[9].size(), 43u) << lines[9];  // right-aligned in its field up to 14 digits
  EXPECT_TRUE(text.ends_with("bytes free\r\n"));
  // Ten line feeds for ten lines: the last line is ended like the others, and no empty line
  // follows it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
}

TEST(DirCommand, FileLineFieldsKeepTheirWidthsAtTheEdges) {
  struct Case {
    const char* name;
    // The size field is 13 columns wide. 9999999999999 fills it exactly, while 12345678901234 has
    // one digit more and pushes the rest of its line one column to the right.
    std::uintmax_t size_bytes;
    std::time_t modified;
    const char* line;
  } cases[] = {
      // An hour of one digit is padded with a blank, a year of one digit with a 0.
      {"A.MID", 7, 981173100, "A        MID             7 02-03-01  4:05a A.MID"},
      {"B.MID", 9999999999999, 981215940, "B        MID 9999999999999 02-03-01  3:59p B.MID"},
      // A size wider than its field is written in full; the year 2100 shows as 00.
      {"C.MID", 12345678901234, 4102444800, "C        MID 12345678901234 01-01-00 12:00a C.MID"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    const fs::path file = folder.write(c.name);
    fs::resize_file(file, c.size_bytes);  // sparse: takes no room on the disk
    // The times are set after the resize, since changing a file's size also updates its
    // modification time. In the other order the listing would show the moment of the test run. The
    // first element is the access time, the second the modification time.
    const timespec times[2] = {{c.modified, 0}, {c.modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  const std::vector<std::string> lines =
      file_lines(listing_of(folder, "DIR *.MID/O:N>DIRLIST.TXT"));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i], cases[i].line);
}

// With no file lines the summary follows the heading directly, so it is found at index 5. The
// count and the sum are written as 0 instead of being left out.
TEST(DirCommand, NoMatchingFileStillGivesBothSummaryLines) {
  TempFolder folder;
  folder.write("notes.txt", 10);
  const std::vector<std::string> lines = listing_of(folder, "DIR *.MID/O:N>DIRLIST.TXT");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "        0 file(s)              0 bytes");
  EXPECT_TRUE(lines[6].ends_with(" bytes free"));
}

TEST(DirCommand, SortsByShortNameAndAcceptsBlanksAroundSwitchAndRedirection) {
  TempFolder folder;
  for (const char* name : {"b.mid", "Zed.mid", "apple.mid", "A.MID", "A B.mid"}) {
    folder.write(name);
  }
  // On a file system that tells case apart this is another file than DIRLIST.TXT. It is written
  // before the listings are made, so that its text can show at the end whether a redirection
  // touched it.
  folder.write_text("dirlist.txt", "the user's own file");
  std::vector<std::string> compact = listing_of(folder, "DIR *.MID/O:N>DIRLIST.TXT");
  std::vector<std::string> spaced = listing_of(folder, "dir *.mid /o:n > DIRLIST.TXT");
  std::vector<std::string> bases;
  for (const std::string& line : file_lines(compact)) {
    // The first eight columns hold the short base name padded with blanks. That is why the
    // expected values below carry trailing blanks, and why "A" comes before "AB~1": a blank sorts
    // before a letter.
    bases.push_back(line.substr(0, 8));
  }
  EXPECT_EQ(bases,
            (std::vector<std::string>{"A       ", "AB~1    ", "APPLE   ", "B       ", "ZED     "}));
  // The spaced form wrote into the same DIRLIST.TXT and lists it the same way;
  // only the free bytes may have moved in between.
  EXPECT_EQ(std::vector<std::string>(spaced.begin(), spaced.end() - 1),
            std::vector<std::string>(compact.begin(), compact.end() - 1));
  // The listing goes to exactly DIRLIST.TXT, the name its reader opens.
  EXPECT_EQ(read_file(folder.path() / "dirlist.txt"), "the user's own file");
}

// The names hold what could break a line-based listing: commas, a tab, a line feed, leading
// blanks, several dots, a byte that is not valid UTF-8 and a sign outside code page 437.
TEST(DirCommand, UnusualNamesGiveOneItemPerFileAndNoComma) {
  TempFolder folder;
  const std::vector<std::string> names = {
      "Bach, Air.mid",    "a.b.c.mid",       "F\xC3\xBCr Elise.midi", "  lead blank.mid",
      "tab\tname.mid",    "line\nbreak.mid", "bad \xFF utf8.mid",     "caf\xC3\xA9, ol\xC3\xA9.MID",
      "\xE2\x99\xAA.mid",
  };
  for (const std::string& name : names) {
    folder.write(name, 3);
  }
  listing_of(folder, "DIR *.MID/O:N>DIRLIST.TXT");
  const std::string text = read_file(folder.path() / "DIRLIST.TXT");
  const std::vector<std::string> lines = dos_lines(text);
  // 5 + 9 + 2 = 16 lines. A line feed copied unchanged from "line\nbreak.mid" would make 17.
  ASSERT_EQ(lines.size(), 5 + names.size() + 2) << text;
  EXPECT_EQ(text.find(','), std::string::npos);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' || byte == '\n') {
      // For a line feed the comparison starts one byte earlier, for a carriage return at the byte
      // itself. Both therefore have to belong to a CR LF pair.
      EXPECT_TRUE(text.compare(i - (byte == '\n'), 2, "\r\n") == 0) << "lone line end at " << i;
    } else {
      EXPECT_GE(byte, 32) << "control byte at " << i;
    }
  }
  std::vector<std::string> bases;
  for (const std::string& line : file_lines(lines)) {
    // The extension column holds three letters, so "Elise.midi" appears there as MID. This is also
    // how a .midi file comes to match *.MID.
    EXPECT_EQ(line.substr(8, 5), " MID ") << line;
    bases.push_back(line.substr(0, 8));
  }
  // Blanks and inner dots are dropped, accented letters lose their accent, and other characters
  // turn into an underscore. "caf\xC3\xA9, ol\xC3\xA9" thus becomes CAFE_OLE, cut to CAFE_O before
  // ~1, and the single note sign leaves just _~1.
  EXPECT_EQ(bases,
            (std::vector<std::string>{"ABC~1   ", "BACH_A~1", "BAD_UT~1", "CAFE_O~1", "FURELI~1",
                                      "LEADBL~1", "LINE_B~1", "TAB_NA~1", "_~1     "}));
  // Long names keep their code page 437 letters.
  EXPECT_NE(text.find(" F\x81r Elise.midi\r\n"), std::string::npos);
  // Byte 82 is the accented e of code page 437. In the long name the comma becomes an underscore
  // while the blank after it stays, unlike in the short name.
  EXPECT_NE(text.find(" caf\x82_ ol\x82.MID\r\n"), std::string::npos);
  EXPECT_NE(text.find(" Bach_ Air.mid\r\n"), std::string::npos);
}

TEST(DirCommand, AFolderNameWithACommaIsShownByItsShortName) {
  TempFolder parent;
  const fs::path folder = parent.path() / "Songs, old";
  fs::create_directory(folder);
  test::ProgramRun run = run_interpreter(folder, "DIR>DIRLIST.TXT");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> lines = dos_lines(read_file(folder / "DIRLIST.TXT"));
  // No file lines: the listing is written under a hidden name until it is
  // complete, so it does not list itself.
  ASSERT_EQ(lines.size(), 7u);
  // The comma becomes an underscore, which gives the six characters SONGS_ before ~1. The parent's
  // part of the path is plain and keeps its long form, so just the last component changes.
  EXPECT_EQ(lines[3], directory_line(parent.path()) + "\\SONGS_~1");
}

TEST(DirCommand, ShowsTheListingOnTheScreenInUtf8) {
  TempFolder folder;
  folder.write("F\xC3\xBCr Elise.midi", 7, kJan1st1995Noon);
  const test::ProgramRun run = run_interpreter(folder.path(), "DIR *.MID");
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = dos_lines(run.output);
  ASSERT_EQ(lines.size(), 8u) << run.output;
  // The columns are the same as in a redirected listing, but the long name keeps its two-byte
  // UTF-8 letter here, where the file would hold the single byte 81.
  EXPECT_EQ(lines[5], "FURELI~1 MID             7 01-01-95 12:00p F\xC3\xBCr Elise.midi");
  EXPECT_EQ(snapshot(folder.path()).size(), 1u);  // nothing written
}

// The file lines of a folder's listing made the plain way, with printf and
// localtime_r in `zone` for each file, sorted by the padded short names.
std::vector<std::string> plain_file_lines(const fs::path& folder, const char* zone,
                                          const char* pattern = "*.MID") {
  // TZ belongs to the whole process, so the old value is kept and put back further down. It is
  // copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const char* old_zone = std::getenv("TZ");
  const std::string kept = old_zone ? old_zone : "";
  setenv("TZ", zone, 1);
  // localtime_r need not look at TZ by itself. Without this call it could go on using the zone
  // read earlier.
  tzset();
  std::vector<std::pair<std::string, std::string>> lines;  // padded short name, line
  const std::optional<std::vector<ShortNameEntry>> entries = list_short_names(folder.string());
  if (!entries) {
    ADD_FAILURE() << "cannot list " << folder;
    return {};
  }
  for (const ShortNameEntry& entry : *entries) {
    struct stat info {};
    // The pattern is held against the short name, not the long one. stat follows links, so a link
    // to a regular file is kept under its own name, a dangling link fails here, and a folder is
    // dropped by S_ISREG.
    if (!matches_dos_pattern(pattern, entry.short_name) ||
        stat((folder / entry.linux_name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    const std::string base(short_name_base(entry.short_name));
    const std::string extension(short_name_extension(entry.short_name));
    std::tm local{};
    localtime_r(&info.st_mtime, &local);
    char line[128];
    // Hours 0 and 12 both print as 12 and differ in the letter: 0 gives 12a, 12 gives 12p and 15
    // gives 3p. tm_year counts from 1900, so 2001 is 101 and prints as 01, and 2100 is 200 and
    // prints as 00.
    std::snprintf(line, sizeof line, "%-8s %-3s %13" PRIu64 " %02d-%02d-%02d %2d:%02d%c ",
                  base.c_str(), extension.c_str(), static_cast<std::uint64_t>(info.st_size),
                  local.tm_mon + 1, local.tm_mday, local.tm_year % 100,
                  local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12, local.tm_min,
                  local.tm_hour < 12 ? 'a' : 'p');
    // Padding makes the base decide before the extension. Without it "A" + "MID" would sort as
    // AMID, after "AB" + "MID" as ABMID; with blanks the shorter base comes first.
    std::string padded = base;
    padded.resize(8, ' ');
    lines.emplace_back(padded + extension, line + utf8_to_cp437_display(entry.linux_name));
  }
  if (old_zone) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    // A variable that was not set has to be removed again. Leaving it empty would mean UTC instead
    // of the system's own zone.
    unsetenv("TZ");
  }
  tzset();
  // Pairs compare by their first member, the padded short name. The finished line would decide
  // only between equal short names.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> result;
  for (const auto& item : lines) {
    result.push_back(item.second);
  }
  return result;
}

// The listing is compared with one that plain_file_lines builds independently, so the expected
// text need not be written out for names whose aliases are hard to foresee.
TEST(DirCommand, OddNamesSizesAndDatesAreListedAsThePlainWayListsThem) {
  TempFolder folder;
  std::vector<std::pair<std::string, std::time_t>> files = {
      {"A Very Long Name Of A Song That Goes On And On, Part 1.mid", 946684799},
      {"caf\xC3\xA9 \xE2\x99\xAA Stra\xC3\x9F"
       "e.MIDI",
       1616893199},  // before Berlin's change
      {"caf\xC3\xA9 \xE2\x99\xAA Stra\xC3\x9F"
       "e 2.mid",
       1616893200},  // after it
      {"AIR.MID", 1635641999},
      {"air.mid", 1635642000},
      {"MOONL~11.MID", 1635645600},
      {"moonl.mid", 0},
      {"bad \xFF utf8.mid", -1},       // 1969
      {"Before 1980.mid", 315532799},  // 1979-12-31 in UTC, 1980 in Berlin
      {"Pre 1900.mid", -2240524800},   // 1899
      {"After 2107.mid", 4354819200},  // 2108
      {"Far ahead.mid", 5364662400},   // 2140
      {"Year 2038.mid", 2147483648},
  };
  // Twelve names sharing a beginning, so that the numbers pass 9.
  for (int i = 1; i <= 12; ++i) {
    // A number of two digits leaves five letters in a base of eight characters, as in MOONL~10.
    // The list above already holds a real file MOONL~11.MID, a name such an alias must not take a
    // second time.
    files.emplace_back("Moonlight " + std::to_string(i) + ".mid", 1600000000 + i * 4000);
  }
  std::uintmax_t size = 0;
  for (const auto& [name, modified] : files) {
    const fs::path file = folder.write(name, 0, modified);
    fs::resize_file(file, size);  // sparse: 0, then sizes up to past 4 GB
    // The sizes run 0, 4294967297, 34359738376 and so on. The remainder keeps them below
    // 10000000000000, that is at most 13 digits, the width of the size field, and far from
    // overflowing the 64-bit product.
    size = (size * 7 + 4294967297) % 10000000000000;
  }
  // The reference is built in the same zone that the interpreter gets below. With two different
  // zones the hours would disagree although both listings were right.
  const std::vector<std::string> expected = plain_file_lines(folder.path(), "Europe/Berlin");
  // All the names above have an extension that shortens to MID. A smaller count would mean that
  // the reference itself had lost files, and the comparison would then prove less than it seems
  // to.
  ASSERT_EQ(expected.size(), files.size());
  const test::ProgramRun run =
      run_interpreter(folder.path(), "DIR *.MID/O:N>DIRLIST.TXT", {{"TZ", "Europe/Berlin"}});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(file_lines(dos_lines(read_file(folder.path() / "DIRLIST.TXT"))), expected);
}

TEST(DirCommand, ALargeFolderIsListedAsThePlainWayListsIt) {
  // A folder far larger than the menu's, with names that do not match, a
  // folder and links among them: large enough for its files to be looked up
  // by several threads, whose runs must come together in the right order.
  TempFolder folder;
  const char* const words[] = {"moon", "Sonata", "air", "Bach - ", "caf\xC3\xA9", "x"};
  const char* const endings[] = {".mid", ".MID", ".midi", ".txt", "", ".Mid"};
  // The two word indexes and i / 36 together give back i, so no two rounds pick the same parts.
  // For i = 100 they are 4, 4 and 2, with ending 2, which makes "caf\xC3\xA9" twice, then
  // "2.midi". O_EXCL would make a repeated name fail at once.
  for (int i = 0; i < 20000; ++i) {
    const std::string name =
        std::string(words[i % 6]) + words[i / 6 % 6] + std::to_string(i / 36) + endings[i / 7 % 6];
    const int fd = open((folder.path() / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    // One file in five is larger than 4 GB, for instance 5000000005 bytes for i = 5. ftruncate
    // leaves the files sparse, so they take hardly any disk space.
    ASSERT_EQ(ftruncate(fd, i % 5 == 0 ? 5000000000LL + i : i), 0);
    // Steps of 7919 seconds over 20000 files span about five years, so the times fall on both
    // sides of many clock changes in New York. They are set after ftruncate, which would otherwise
    // replace them.
    const timespec times[2] = {{1400000000 + i * 7919LL, 0}, {1400000000 + i * 7919LL, 0}};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
  }
  fs::create_directory(folder.path() / "FOLDER.MID");
  // This link has a regular file as its target and is expected in the listing; the next one leads
  // nowhere and is not. Neither is the folder, in spite of its matching name.
  fs::create_symlink("moonmoon0.mid", folder.path() / "link to moon.mid");
  fs::create_symlink("nowhere", folder.path() / "dangling.mid");
  const std::vector<std::string> expected = plain_file_lines(folder.path(), "America/New_York");
  // Four of the six endings shorten to MID, so about 13300 of the 20000 files match. The bound
  // makes sure the comparison runs over a large listing.
  ASSERT_GT(expected.size(), 10000u);
  const test::ProgramRun run = run_interpreter(folder.path(), "DIR *.MID/O:N>DIRLIST.TXT",
                                               {{"TZ", "America/New_York"}}, 30000);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(file_lines(dos_lines(read_file(folder.path() / "DIRLIST.TXT"))), expected);
  // A pattern with a base picks its files by their aliases.
  const std::vector<std::string> some = plain_file_lines(folder.path(), "UTC", "SONA*.MI?");
  ASSERT_GT(some.size(), 100u);
  EXPECT_EQ(file_lines(listing_of(folder, "DIR SONA*.MI?/O:N>DIRLIST.TXT")), some);
}

TEST(DirCommand, AliasesAreStableAcrossRunsAndDelTakesNoAlias) {
  TempFolder folder;
  folder.write_text("Moonlight Serenade.mid", "serenade");
  folder.write_text("Moonlight Sonata.mid", "sonata");
  folder.write_text("moonlight.midi", "midi");
  const std::vector<std::string> first =
      file_lines(listing_of(folder, "DIR *.MID/O:N>DIRLIST.TXT"));
  // By now DIRLIST.TXT exists from the first run. Neither the extra file nor the second run may
  // change the numbers in the aliases.
  const std::vector<std::string> second =
      file_lines(listing_of(folder, "DIR *.MID/O:N>DIRLIST.TXT"));
  EXPECT_EQ(first, second);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_TRUE(first[1].starts_with("MOONLI~2 MID ") && first[1].ends_with(" Moonlight Sonata.mid"))
      << first[1];

  // An alias names a file only as long as the folder stays as it is; DEL
  // takes exact names only.
  const auto before = snapshot(folder.path());
  // This is the alias the listing has just shown for Moonlight Sonata.mid. DEL has to refuse it,
  // and the equal snapshots show that no file was taken in its place.
  const test::ProgramRun del = run_interpreter(folder.path(), "DEL MOONLI~2.MID");
  EXPECT_EQ(del.status, 1);
  EXPECT_EQ(del.output, "File not found\r\n");
  EXPECT_EQ(snapshot(folder.path()), before);
}

TEST(DelCommand, DeletesOneFileOrSaysWhyNot) {
  // The cases cover an exact name, another case, an alias, a link, a pattern, folders and a wrong
  // number of parameters. The pattern is treated as a plain name that does not exist, so it
  // deletes nothing.
  const struct {
    const char* command;
    const char* output;  // what the interpreter prints
    int status;
    const char* deleted;  // the file that must be gone, or nullptr
  } cases[] = {
      {"DEL DIRLIST.TXT", "", 0, "DIRLIST.TXT"},
      {"del dirlist.txt", "File not found\r\n", 1, nullptr},
      {"DEL BACH_A~1.MID", "File not found\r\n", 1, nullptr},
      {"DEL LINK.TXT", "", 0, "LINK.TXT"},
      {"DEL MISSING.MID", "File not found\r\n", 1, nullptr},
      {"DEL *.MID", "File not found\r\n", 1, nullptr},
      {"DEL ..", "File not found\r\n", 1, nullptr},
      {"DEL SUB", "Access denied\r\n", 1, nullptr},
      {"DEL", "Required parameter missing\r\n", 1, nullptr},
      {"DEL AIR.MID BLUES.MID", "Too many parameters - BLUES.MID\r\n", 1, nullptr},
      {"DEL MISSING.MID > OUT.TXT", "", 1, nullptr},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a file deleted by one command is there again for the next.
    TempFolder folder;
    for (const char* name : {"DIRLIST.TXT", "Bach, Air.mid", "AIR.MID", "BLUES.MID"}) {
      folder.write(name, 5);
    }
    fs::create_directory(folder.path() / "SUB");
    fs::create_symlink(folder.path() / "AIR.MID", folder.path() / "LINK.TXT");
    auto before = snapshot(folder.path());
    const test::ProgramRun run = run_interpreter(folder.path(), c.command);
    EXPECT_EQ(run.output, c.output) << c.command;
    EXPECT_EQ(run.status, c.status) << c.command;
    if (c.deleted != nullptr) {
      // The expected state is the old one without the deleted file. For LINK.TXT this also shows
      // that the link itself goes while its target AIR.MID stays.
      before.erase(c.deleted);
    }
    auto after = snapshot(folder.path());
    // Only the redirected case creates OUT.TXT. Its message goes there, which is why the expected
    // screen output is empty although the status is still 1. The file is then taken out of the
    // comparison.
    if (after.erase("OUT.TXT") != 0) {
      EXPECT_EQ(read_file(folder.path() / "OUT.TXT"), "File not found\r\n");
    }
    EXPECT_EQ(after, before) << c.command;
  }
}

TEST(DelCommand, TakesOnlyTheExactNameNeverAnotherCase) {
  // Only the user's own file: it survives.
  TempFolder folder;
  folder.write_text("dirlist.txt", "mine");
  const test::ProgramRun alone = run_interpreter(folder.path(), "DEL DIRLIST.TXT");
  EXPECT_EQ(alone.output, "File not found\r\n");
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(read_file(folder.path() / "dirlist.txt"), "mine");

  // Both names: only the exact one goes.
  folder.write_text("DIRLIST.TXT", "listing");
  const test::ProgramRun both = run_interpreter(folder.path(), "DEL DIRLIST.TXT");
  EXPECT_EQ(both.output, "");
  EXPECT_EQ(both.status, 0);
  EXPECT_FALSE(fs::exists(folder.path() / "DIRLIST.TXT"));
  EXPECT_EQ(read_file(folder.path() / "dirlist.txt"), "mine");
}

TEST(BuiltinCommands, RefuseWhatTheyDoNotKnow) {
  TempFolder folder;
  folder.write("AIR.MID");
  const struct {
    const char* command;
    const char* output;
  } cases[] = {
      {"DIR /W", "Invalid switch - /W\r\n"},
      {"DIR A B", "Too many parameters - B\r\n"},
      {"DIR C:\\SONGS", "Invalid directory\r\n"},
      {"DIR >", "Syntax error\r\n"},
      {"DIR > A > B", "Syntax error\r\n"},
      {"DIR < AIR.MID", "Syntax error\r\n"},
      {"DIR | DEL AIR.MID", "Syntax error\r\n"},
      {"DIR > ..", "File creation error - .. is a folder\r\n"},
  };
  // One snapshot serves all the cases, since none may change the folder. So "DIR > A > B" must not
  // leave an A behind, and "DIR | DEL AIR.MID" must not carry out its second half.
  const auto before = snapshot(folder.path());
  for (const auto& c : cases) {
    const test::ProgramRun run = run_interpreter(folder.path(), c.command);
    EXPECT_EQ(run.output, c.output) << c.command;
    EXPECT_EQ(run.status, 1) << c.command;
    EXPECT_EQ(snapshot(folder.path()), before) << c.command;
  }
}

TEST(Interpreter, DoesNothingWithoutACommand) {
  TempFolder folder;
  // No arguments, /C with an empty or blank text, an unknown switch, and a command without /C. The
  // last two would leave a DIRLIST.TXT if they were carried out, which the final check for an
  // empty folder would notice.
  const std::vector<std::vector<std::string>> argument_lists = {
      {}, {"/C", ""}, {"/C", "   "}, {"/X", "DIR>DIRLIST.TXT"}, {"DIR>DIRLIST.TXT"}};
  for (const std::vector<std::string>& arguments : argument_lists) {
    std::vector<std::string> argv = {test::interpreter_path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const test::ProgramRun run = run_program(argv, folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
  }
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Runs `command /W` (the interpreter at `interpreter`) in `folder` with
// descriptor 3 the end of a socket that has been sent `message` and then
// shut; `told`, when given, receives what came back on the socket.
test::ProgramRun run_started_ahead(const fs::path& folder, const std::string& message,
                                   const std::map<std::string, std::string>& environment = {},
                                   const std::string& interpreter = test::interpreter_path(),
                                   std::string* told = nullptr) {
  int ends[2];
  // With SOCK_CLOEXEC the two original descriptors close when a program is started. The copy that
  // dup2 makes at 3 does not carry the flag, so that one reaches the interpreter.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    ADD_FAILURE() << "socketpair failed";
    return {};
  }
  // The whole message is in the socket before the interpreter starts, so it has to fit in the
  // socket's buffer. The shutdown that follows marks its end; with an empty message the reader
  // meets the end at once.
  EXPECT_EQ(::send(ends[0], message.data(), message.size(), 0),
            static_cast<ssize_t>(message.size()));
  ::shutdown(ends[0], SHUT_WR);
  const test::ProgramRun run =
      run_program({interpreter, "/W"}, folder, environment, 10000, [&] { ::dup2(ends[1], 3); });
  ::close(ends[1]);
  char buffer[16];
  ssize_t n = 0;
  // The loop ends when no copy of the other end is open any more. The copy held here was closed
  // just before; if it were still open, read would wait without end. The bytes are drained even
  // when the caller does not want them.
  while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) {
    if (told != nullptr) told->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  return run;
}

TEST(Interpreter, StartedAheadCarriesOutTheArgumentsItIsSentAndNothingElse) {
  using namespace std::string_literals;
  // A message is a list of arguments, each ended by a NUL, beginning with the program's own path.
  // The s suffix matters: without it the literal would be cut at its first NUL.
  const std::string self = test::interpreter_path() + "\0"s;
  struct Case {
    std::string message;
    bool lists;
  };
  const Case cases[] = {
      {self + "/C\0DIR *.MID/O:N>LIST.TXT\0"s, true},
      // The text split in words, as on a command line.
      {self + "/c\0DIR\0*.MID/O:N>LIST.TXT\0"s, true},
      // Nothing sent: the menu ended without a command.
      {"", false},
      // Not a whole vector: the message was cut.
      {self + "/C\0DIR *.MID/O:N>LIST.TXT"s, false},
      {self + "/X\0DIR *.MID/O:N>LIST.TXT\0"s, false},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.write("SONG.MID", 10);
    const test::ProgramRun run = run_started_ahead(folder.path(), c.message);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(fs::exists(folder.path() / "LIST.TXT"), c.lists) << c.message;
  }

  // Descriptor 3 a file holding a command, not a socket: no command.
  TempFolder folder;
  // The bytes are a complete command of the form accepted above, so the kind of descriptor is the
  // only reason left for ignoring it.
  const fs::path held = folder.write_text("HELD", self + "/C\0DIR>LIST.TXT\0"s);
  const int file = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  const test::ProgramRun run = run_program({test::interpreter_path(), "/W"}, folder.path(), {},
                                           10000, [file] { ::dup2(file, 3); });
  ::close(file);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(folder.path() / "LIST.TXT"));
}

// Once a built-in command is done, the interpreter started ahead says so
// with one byte, its status, after letting the terminal go; a program it
// starts says nothing.
TEST(Interpreter, StartedAheadTellsTheEndOfABuiltInCommandAndNotOfAProgram) {
  using namespace std::string_literals;
  TempFolder folder;
  folder.write("SONG.MID", 10);
  const fs::path bin = folder.path() / "bin";
  fs::create_directory(bin);
  { std::ofstream(bin / "probe") << "#!/bin/sh\necho ran\n"; }
  // The stream above is in a block of its own, so the script is written out and closed by now.
  // Linux refuses to start a file that is still open for writing.
  fs::permissions(bin / "probe", fs::perms::owner_all);
  const std::string self = test::interpreter_path() + "\0/C\0"s;
  struct Case {
    std::string command;
    // The bytes expected on the socket: one byte 0 for success, one byte 1 for failure, and an
    // empty string when nothing may be said.
    std::string told;
    std::string output;
  };
  // The cases share one folder and depend on their order: the second deletes the LIST.TXT that the
  // first has made, and would report a failure on its own.
  const Case cases[] = {
      {"DIR *.MID/O:N>LIST.TXT", "\0"s, ""},
      {"DEL LIST.TXT", "\0"s, ""},
      {"DIR /X", "\1"s, "Invalid switch - /X\r\n"},
      {"NOSUCH", "\1"s, "Bad command or file name\r\n"},
      {"PROBE", "", "ran\n"},
  };
  for (const Case& c : cases) {
    std::string told;
    const test::ProgramRun run =
        run_started_ahead(folder.path(), self + c.command + "\0"s, {{"PATH", bin.string()}},
                          test::interpreter_path(), &told);
    EXPECT_TRUE(run.finished) << c.command;
    EXPECT_EQ(told, c.told) << c.command;
    EXPECT_EQ(run.output, c.output) << c.command;
  }
}

// ---- External commands -------------------------------------------------

// A stand-in program that records its arguments in $STUB_LOG, separated by
// NUL bytes after their count, and ends with $STUB_STATUS.
constexpr const char* kStub =
    "#!/bin/sh\n"
    "printf '%s' \"$#\" > \"$STUB_LOG\"\n"
    "for a in \"$@\"; do printf '\\0%s' \"$a\" >> \"$STUB_LOG\"; done\n"
    "exit ${STUB_STATUS:-0}\n";

void write_program(const fs::path& file, const std::string& text) {
  // The unnamed stream closes at the end of this statement, so the text is complete before the
  // file is made executable and run.
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The arguments the stub received; nullopt when it never ran.
std::optional<std::vector<std::string>> stub_arguments(const fs::path& log) {
  // A missing log and an empty argument list have to stay apart: the first means the stub was not
  // started, the second that it ran without arguments.
  if (!fs::exists(log)) {
    return std::nullopt;
  }
  const std::string text = read_file(log);
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // The log of two arguments reads "2\0a\0b" and splits into 2, a and b. No NUL follows the last
  // part, so the loop takes the remainder and stops there. The first part must then equal 3 - 1 =
  // 2.
  for (;;) {
    const std::size_t end = text.find('\0', pos);
    parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) {
      break;
    }
    pos = end + 1;
  }
  EXPECT_EQ(parts.front(), std::to_string(parts.size() - 1)) << "argument count";
  return std::vector<std::string>(parts.begin() + 1, parts.end());
}

// An interpreter copied into a folder of its own beside a stub "play", so
// that PLAY is found in the interpreter's own folder; songs in another one.
class ExternalCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(bin());
    fs::create_directory(songs());
    fs::copy_file(test::interpreter_path(), interpreter());
    write_program(bin() / "play", kStub);
    for (const char* name : {"AIR.MID", "BLUES.MID", "Moonlight Sonata.mid"}) {
      std::ofstream(songs() / name) << name;
    }
  }

  fs::path bin() const { return root_.path() / "bin"; }
  fs::path songs() const { return root_.path() / "songs"; }
  fs::path interpreter() const { return bin() / "command"; }
  // The log lies outside both bin and songs, so writing it does not show in the snapshots taken of
  // those folders.
  fs::path log() const { return root_.path() / "stub.log"; }

  // The log of an earlier run is removed first, or a stub that did not start would seem to have
  // run. The default PATH does not name bin, so PLAY is found there only because the interpreter
  // lies beside it.
  test::ProgramRun run(const std::string& text, const std::string& path_variable = "/usr/bin:/bin",
                       const std::string& status = "0") {
    fs::remove(log());
    return run_program(
        {interpreter().string(), "/C", text}, songs(),
        {{"PATH", path_variable}, {"STUB_LOG", log().string()}, {"STUB_STATUS", status}});
  }

  TempFolder root_;
};

TEST_F(ExternalCommand, TypedNamesReachThePlayerAsOneExactArgumentAndTouchNoFile) {
  const char* typed_names[] = {
      "MYSONG",
      "MY SONG",
      "a>AIR.MID",
      "x >> BLUES.MID",
      "x<AIR.MID",
      "y | rm -f *.MID",
      "q; rm -f AIR.MID",
      "z & DEL AIR.MID",
      "$(rm AIR.MID)",
      "`rm BLUES.MID`",
      "$HOME ${PATH}",
      "..\\..\\AIR",
      "../../bin/play",
      "*",
      "'single' \"double\"",
      "  two  blanks  ",
      "F\xC3\xBCR ELISE",
  };
  const auto before = snapshot(songs());
  const auto bin_before = snapshot(bin());
  for (const char* typed : typed_names) {
    // The expected argument is the typed text unchanged. "PLAY " takes one blank, so the leading
    // blanks of "  two  blanks  " must arrive, and redirection signs, pipes and quotes stay
    // ordinary characters.
    const std::string argument = std::string(typed) + ".mid";
    const test::ProgramRun result = run("PLAY " + argument);
    EXPECT_TRUE(result.finished) << typed;
    EXPECT_EQ(result.status, 0) << typed << ": " << result.output;
    EXPECT_EQ(stub_arguments(log()), std::vector<std::string>{argument}) << typed;
    EXPECT_EQ(snapshot(songs()), before) << typed;
    EXPECT_EQ(snapshot(bin()), bin_before) << typed;
  }
}

TEST_F(ExternalCommand, StartedAheadTheInterpreterLeavesThePlayerNoDescriptorOfItsOwn) {
  using namespace std::string_literals;
  // This script takes the place of the stub. It reports whether descriptor 3 is open in its own
  // process, followed by its first argument, so one text shows both that the command arrived and
  // that the socket did not.
  write_program(bin() / "play",
                "#!/bin/sh\n"
                "if [ -e /proc/self/fd/3 ]; then r=open; else r=closed; fi\n"
                "printf '%s %s' \"$r\" \"$1\" > \"$STUB_LOG\"\n");
  const std::string message = interpreter().string() + "\0/C\0PLAY AIR.MID\0"s;
  const test::ProgramRun run =
      run_started_ahead(songs(), message, {{"STUB_LOG", log().string()}}, interpreter().string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(log()), "closed AIR.MID");
}

TEST_F(ExternalCommand, WithoutThePlayerTypedNamesStillTouchNoFile) {
  fs::remove(bin() / "play");
  const auto before = snapshot(songs());
  for (const char* typed : {"a>AIR.MID", "y | rm -f *.MID", "$(rm AIR.MID)", "`rm BLUES.MID`"}) {
    const test::ProgramRun result = run("PLAYX " + std::string(typed) + ".mid");
    // The message has to appear on the screen. If the ">" in "a>AIR.MID" were obeyed, it would go
    // to a file and the output would be empty.
    EXPECT_EQ(result.output, "Bad command or file name\r\n") << typed;
    EXPECT_EQ(snapshot(songs()), before) << typed;
  }
}

TEST_F(ExternalCommand, ExitStatusAndNoArgumentPassThrough) {
  const test::ProgramRun result = run("play", "/usr/bin:/bin", "7");
  EXPECT_EQ(result.status, 7);
  // An empty list, not nullopt: the stub did run and received no argument.
  EXPECT_EQ(stub_arguments(log()), std::vector<std::string>{});
  // The extension .EXE is accepted for a program file named just "play", while the case of the
  // argument is kept.
  const test::ProgramRun with_extension = run("PLAY.EXE AIR.mid");
  EXPECT_EQ(with_extension.status, 0) << with_extension.output;
  EXPECT_EQ(stub_arguments(log()), std::vector<std::string>{"AIR.mid"});
}

TEST_F(ExternalCommand, IsFoundOnPathIgnoringCase) {
  const fs::path tools = root_.path() / "tools";
  fs::create_directory(tools);
  write_program(tools / "ptstub", kStub);
  // The first folder does not exist, and the search has to go on to the next one. The two words
  // still arrive as one argument.
  const test::ProgramRun result = run("PTSTUB one two", "/nonexistent:" + tools.string());
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(stub_arguments(log()), std::vector<std::string>{"one two"});
}

TEST_F(ExternalCommand, IsNeverTakenFromTheCurrentDirectory) {
  write_program(songs() / "ptstub", kStub);
  fs::create_directory(songs() / "sub");
  write_program(songs() / "sub" / "ptstub", kStub);
  // Each value names the current folder or one relative to it; an empty entry, as before
  // ":/usr/bin", traditionally means the current folder. The stubs lying there are executable, so
  // a lookup in them would leave a log.
  for (const char* path_variable : {"", ".", ":/usr/bin", "sub:/bin"}) {
    const test::ProgramRun result = run("PTSTUB x", path_variable);
    EXPECT_EQ(result.output, "Bad command or file name\r\n") << "PATH=" << path_variable;
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(stub_arguments(log())) << "PATH=" << path_variable;
  }
  // Words holding a path are refused with either kind of slash, even where they lead to an
  // existing program.
  for (const char* word : {"./ptstub", "sub/ptstub", "..", "SUB\\PTSTUB"}) {
    const test::ProgramRun result = run(std::string(word) + " x", "/usr/bin:/bin");
    EXPECT_EQ(result.output, "Bad command or file name\r\n") << word;
    EXPECT_FALSE(stub_arguments(log())) << word;
  }
}

TEST(BadCommand, ReportsAndDoesNotWaitWhenInputIsNoTerminal) {
  TempFolder folder;
  const test::ProgramRun run = run_interpreter(folder.path(), "NOSUCHCMD x.mid", {}, 3000);
  EXPECT_TRUE(run.finished) << "waited although standard input is not a terminal";
  EXPECT_EQ(run.output, "Bad command or file name\r\n");
  EXPECT_EQ(run.status, 1);
}

// On a terminal the message waits for a key; the whole key (an escape
// sequence here) is taken and the terminal modes are put back.
TEST(BadCommand, OnATerminalWaitsForOneKeyAndRestoresTheTerminal) {
  TempFolder folder;
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test process. The other
  // end can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  // The test holds this end open throughout, so it can read the terminal's modes while the
  // interpreter runs and after it has ended.
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  const std::string interpreter = test::interpreter_path();
  const pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so the terminal opened next, without O_NOCTTY,
    // can become it.
    setsid();
    const int tty = open(slave_name.c_str(), O_RDWR);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (chdir(folder.path().c_str()) != 0) {
      // _exit skips the exit handlers and buffered output that the child has inherited from the
      // test process.
      _exit(126);
    }
    execl(interpreter.c_str(), interpreter.c_str(), "/C", "NOSUCHCMD x",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // One deadline covers all the waits below, so together they cannot last much longer than four
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  const auto before_deadline = [&] { return std::chrono::steady_clock::now() < deadline; };
  std::string shown;
  while (shown.find("Bad command or file name") == std::string::npos && before_deadline()) {
    pollfd fd{master, POLLIN, 0};
    char buffer[256];
    if (poll(&fd, 1, 50) > 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        shown.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  EXPECT_NE(shown.find("Bad command or file name"), std::string::npos) << shown;
  termios during{};
  // The message may be seen before the terminal modes have changed. Waiting until line mode is off
  // makes sure the key is sent while the interpreter is ready for it; the empty poll is just a
  // pause of 5 ms.
  while (tcgetattr(slave, &during) == 0 && (during.c_lflag & ICANON) != 0 && before_deadline()) {
    poll(nullptr, 0, 5);
  }
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "not waiting in raw mode";

  // The three bytes that an up arrow sends. A reader that took one byte would leave two in the
  // terminal, which the last check would find.
  ASSERT_EQ(write(master, "\x1b[A", 3), 3);
  int status = 0;
  pid_t ended = 0;
  // WNOHANG lets the loop watch the deadline. If the child is still running then, it is killed and
  // waited for, so that it does not outlive the test.
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && before_deadline()) {
    poll(nullptr, 0, 5);
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the key did not end the wait";
  }
  EXPECT_EQ(WEXITSTATUS(status), 1);

  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // No byte of the key is left for the program that reads the terminal next.
  termios peek = after;
  // In line mode a read would wait for a full line. With it off and both VMIN and VTIME at 0, read
  // returns at once, with 0 when nothing is left.
  peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  peek.c_cc[VMIN] = 0;
  peek.c_cc[VTIME] = 0;
  // TCSANOW leaves unread input in place. TCSAFLUSH would discard it and hide the very bytes this
  // check looks for.
  tcsetattr(slave, TCSANOW, &peek);
  char left[8];
  EXPECT_EQ(read(slave, left, sizeof left), 0);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace picktune
