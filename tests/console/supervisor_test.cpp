// SPDX-License-Identifier: MIT
#include "console/supervisor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <regex>

#include "console/errors.h"
#include "console/text_screen.h"
#include "support/recording_display.h"
#include "support/screen_picture.h"
#include "support/scripted_keys.h"

namespace picktune {
namespace {

using test::RecordingDisplay;
using test::row_text_trimmed;
using test::ScriptedKeys;

// Checks the ways a supervised program can end: fatal error, break, orderly end, redirected output
// and exhausted memory. The StartUp tests each fill a SupervisedProgram with a screen state, keys
// or a line number, take a supervisor from it and run a lambda as the main level. StartUp returns
// the exit status, while the supervisor's other effects land in the fixture through the machine's
// pointers and callbacks and are checked there afterwards. The error texts and the form of the
// fatal report are checked first, without a machine.
TEST(ErrorTexts, NumbersWithTextsAndWithout) {
  // The last four numbers share one fallback text, so ErrorText also answers for a number such as
  // 0 or 254 that has no message of its own.
  struct Case {
    int number;
    const char* text;
  } cases[] = {{5, "Illegal function call"},
               {6, "Overflow"},
               {7, "Out of memory"},
               {9, "Subscript out of range"},
               {13, "Type mismatch"},
               {24, "Device timeout"},
               {25, "Device fault"},
               {27, "Out of paper"},
               {52, "Bad file name or number"},
               {53, "File not found"},
               {55, "File already open"},
               {57, "Device I/O error"},
               {62, "Input past end of file"},
               {68, "Device unavailable"},
               {70, "Permission denied"},
               {71, "Disk not ready"},
               {72, "Disk-media error"},
               {75, "Path/File access error"},
               {76, "Path not found"},
               {255, "Unprintable error"},
               {1, "Unprintable error"},
               {254, "Unprintable error"},
               {0, "Unprintable error"}};
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
}

// current() stands in the body, so it yields this line on each call: two calls of site_a give one
// location, and site_b gives another. The address checks rest on that.
std::source_location site_a() { return std::source_location::current(); }
std::source_location site_b() { return std::source_location::current(); }

TEST(FatalReport, HasTheFixedFormWithAStableAddressPerCallSite) {
  const std::string report = RunTimeSupervisor::FatalReport(5, 200, site_a());
  // regex_match has to match the whole string, so the line breaks before and after the text are
  // part of the checked form. The address digits stay open because they depend on the call site;
  // only their shape is fixed.
  EXPECT_TRUE(std::regex_match(
      report, std::regex("\r\nIllegal function call in line 200 of module PICKTUNE at address "
                         "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << report;
  EXPECT_EQ(FailureAddress(site_a()), FailureAddress(site_a()));
  EXPECT_NE(FailureAddress(site_a()), FailureAddress(site_b()));
  EXPECT_EQ(RunTimeSupervisor::FatalReport(53, 0, site_a()), "\r\nFile not found\r\n");
}

// A supervisor on an in-memory screen, scripted keys and a program line that
// the test sets.
struct SupervisedProgram {
  TextScreen screen;
  ScriptedKeys keys;
  RecordingDisplay display;
  int line = 0;
  int closes = 0;
  std::string stdout_text;
  bool console = true;

  // The machine keeps pointers to this object's members, and its lambdas capture this, so the
  // program must outlive the supervisor and must not be moved. Set console before the call, since
  // it is copied here; line is read through its callback, so a later change still counts.
  RunTimeSupervisor supervisor() {
    SupervisorMachine machine;
    machine.screen = &screen;
    machine.display = &display;
    machine.keys = &keys;
    machine.stdin_is_console = console;
    machine.stdout_is_console = console;
    machine.write_stdout = [this](std::string_view text) { stdout_text += text; };
    machine.close_files = [this] { ++closes; };
    machine.current_line = [this] { return line; };
    machine.current_site = [] { return std::source_location::current(); };
    machine.busy_delay_ms = 0;
    return RunTimeSupervisor(machine);
  }
};

TEST(RunTimeSupervisor, FatalErrorPrintsTheReportWaitsForAKeyAndEndsWithItsNumber) {
  SupervisedProgram program;
  program.screen.MoveCursor(10, 5);
  program.keys.waiting("xy").type("k");  // typed ahead: discarded, not taken as the key
  program.line = 320;
  RunTimeSupervisor supervisor = program.supervisor();
  const int status = supervisor.StartUp([] { RaiseError(ErrorNumber::FileNotFound); });
  EXPECT_EQ(status, 53);
  // The report opens with a line break, so from row 10 its text lands on row 11 and starts at
  // column 1, whatever column the cursor was in. Its closing break puts the key-wait text on row
  // 12.
  EXPECT_TRUE(std::regex_match(row_text_trimmed(program.screen, 11),
                               std::regex("File not found in line 320 of module PICKTUNE at "
                                          "address [0-9A-F]{4}:[0-9A-F]{4}")));
  EXPECT_EQ(row_text_trimmed(program.screen, 12), "Hit any key to return to system");
  EXPECT_EQ(program.screen.CursorPosition(), (Position{13, 1}));  // after the last line break
  EXPECT_EQ(program.keys.keys_left(), 0u);
  EXPECT_GE(program.keys.discards(), 1);
  EXPECT_EQ(program.closes, 1);
}

TEST(RunTimeSupervisor, BreakPrintsBreakAtTheCursorThenTheKeyWaitAndEndsWithZero) {
  SupervisedProgram program;
  program.screen.MoveCursor(6, 53);
  program.keys.silence().type("k");  // a wait woken without a key does not end it
  RunTimeSupervisor supervisor = program.supervisor();
  // The lambda needs the same supervisor that is running it, so the object is named first and
  // captured by reference.
  const int status = supervisor.StartUp([&] { supervisor.BreakEnding(); });
  EXPECT_EQ(status, 0);
  // No line break comes first here, unlike the fatal report: the text starts at the cursor, so
  // column 53 leaves 52 blanks before it.
  EXPECT_EQ(row_text_trimmed(program.screen, 6), std::string(52, ' ') + "*Break*");
  EXPECT_EQ(row_text_trimmed(program.screen, 7), "Hit any key to return to system");
  EXPECT_EQ(program.keys.keys_left(), 0u);
  EXPECT_EQ(program.closes, 1);
}

// The display goes back to the start-up mode, which the program's own mode
// differs from: the screen is blanked in 7 on 0, the cursor at row 1,
// column 1 (the page question's answer 0 ends with the question on screen).
TEST(RunTimeSupervisor, OrderlyEndPrintsNothingWaitsForNothingAndBlanksTheScreen) {
  SupervisedProgram program;
  program.screen.SetScreenMode(0, 0, 0);
  program.screen.SetColours(2, 0);
  program.screen.MoveCursor(6, 1);
  program.screen.PrintText("WHICH PAGE TO VIEW", Ending::LineEnd);
  RunTimeSupervisor supervisor = program.supervisor();
  EXPECT_EQ(supervisor.StartUp([&] { supervisor.EndProgram(); }), 0);
  EXPECT_EQ(program.keys.waits(), 0);
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(row_text_trimmed(program.screen, row), "") << "row " << row;
    // The attribute is compared as well as the character. Blanks left in the program's own colour
    // 2 would pass the row text check but fail against 0x07.
    EXPECT_EQ(program.screen.cell(row, 1), (Cell{' ', 0x07})) << "row " << row;
  }
  EXPECT_EQ(program.screen.CursorPosition(), (Position{1, 1}));
  EXPECT_EQ(program.closes, 1);
}

TEST(RunTimeSupervisor, RedirectedOutputGetsTheReportAndThereIsNoKeyWait) {
  SupervisedProgram program;
  program.console = false;
  program.line = 200;
  RunTimeSupervisor supervisor = program.supervisor();
  // With console false, neither input nor output counts as a console, so the report goes to
  // write_stdout and the status is still the error number, here 5.
  EXPECT_EQ(supervisor.StartUp([] { RaiseError(ErrorNumber::IllegalFunctionCall); }), 5);
  EXPECT_TRUE(std::regex_match(program.stdout_text,
                               std::regex("\r\nIllegal function call in line 200 of module "
                                          "PICKTUNE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")));
  EXPECT_EQ(program.keys.waits(), 0);
  EXPECT_EQ(row_text_trimmed(program.screen, 1), "");
}

// Memory that runs out anywhere in the main level ends through the fatal
// report like every other failure.
TEST(RunTimeSupervisor, MemoryRunningOutIsTheOutOfMemoryError) {
  SupervisedProgram program;
  program.console = false;
  program.line = 200;
  RunTimeSupervisor supervisor = program.supervisor();
  // An exception from the standard library, not raised through RaiseError, still has to come out
  // as error 7 with the usual report and line number.
  EXPECT_EQ(supervisor.StartUp([]() -> void { throw std::bad_alloc(); }), 7);
  EXPECT_NE(program.stdout_text.find("Out of memory in line 200"), std::string::npos)
      << program.stdout_text;
}

TEST(RunTimeSupervisor, ReportsOnRow25ScrollTheWholeScreenAsTheConsoleDoes) {
  // The report goes through the console's own output: a line break on row 25
  // scrolls all 25 rows, so the report stands above the key-wait text, and
  // the line break after the key leaves the cursor on a row of its own.
  struct Case {
    const char* name;
    bool fatal;
    int report_row;  // the row of the report's (first) text at the end
    const char* report;
  } cases[] = {
      {"break", false, 23, "Play     *Break*"},
      {"fatal", true, 23, "Overflow in line 150 of module PICKTUNE at address "},
  };
  for (const Case& c : cases) {
    SupervisedProgram program;
    program.screen.MoveCursor(4, 1);
    program.screen.PrintText("row four");
    program.screen.MoveCursor(25, 1);
    program.screen.PrintText("Play");
    // "Play" fills columns 1 to 4, so starting at column 10 leaves the five blanks expected before
    // *Break*. In the fatal case "Play" stays on its own row, because the report begins on a new
    // one.
    program.screen.MoveCursor(25, 10);
    program.keys.type("k");
    program.line = 150;
    RunTimeSupervisor supervisor = program.supervisor();
    supervisor.StartUp([&] {
      // Control must not come back from RaiseError, or the break ending would run in the fatal
      // case too.
      if (c.fatal) RaiseError(ErrorNumber::Overflow);
      supervisor.BreakEnding();
    });
    // Fatal scrolls three times: at the break before the report, the one after it and the one
    // after the key. Break has no leading line break and scrolls twice. So "row four" ends on row
    // 1 or row 2, and the report, written on row 25 and then scrolled twice, ends on row 23 in
    // both cases.
    const int scrolls = c.fatal ? 3 : 2;
    EXPECT_EQ(row_text_trimmed(program.screen, 4 - scrolls), "row four") << c.name;
    // Only the beginning is compared, since the fatal report goes on with an address that the
    // table can't fix.
    EXPECT_EQ(row_text_trimmed(program.screen, c.report_row).substr(0, std::strlen(c.report)),
              c.report)
        << c.name;
    EXPECT_EQ(row_text_trimmed(program.screen, 24), "Hit any key to return to system") << c.name;
    EXPECT_EQ(row_text_trimmed(program.screen, 25), "") << c.name;
    EXPECT_EQ(program.screen.CursorPosition(), (Position{25, 1})) << c.name;
  }
}

}  // namespace
}  // namespace picktune
