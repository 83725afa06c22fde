// SPDX-License-Identifier: MIT
#include "console/supervisor.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <thread>
#include <utility>

#include "console/display.h"
#include "console/errors.h"
#include "console/key_source.h"
#include "console/text_screen.h"

namespace picktune {

namespace {

constexpr std::string_view kModuleName = "PICKTUNE";
constexpr std::string_view kLineBreak = "\r\n";

struct ErrorEntry {
  ErrorNumber number;
  std::string_view text;
};

// ErrorTexts: the numbered errors and their messages; any other number is
// "Unprintable error".
constexpr ErrorEntry kErrorTexts[] = {
    {ErrorNumber::IllegalFunctionCall, "Illegal function call"},
    {ErrorNumber::Overflow, "Overflow"},
    {ErrorNumber::OutOfMemory, "Out of memory"},
    {ErrorNumber::SubscriptOutOfRange, "Subscript out of range"},
    {ErrorNumber::TypeMismatch, "Type mismatch"},
    {ErrorNumber::DeviceTimeout, "Device timeout"},
    {ErrorNumber::DeviceFault, "Device fault"},
    {ErrorNumber::OutOfPaper, "Out of paper"},
    {ErrorNumber::BadFileNameOrNumber, "Bad file name or number"},
    {ErrorNumber::FileNotFound, "File not found"},
    {ErrorNumber::FileAlreadyOpen, "File already open"},
    {ErrorNumber::DeviceIoError, "Device I/O error"},
    {ErrorNumber::InputPastEndOfFile, "Input past end of file"},
    {ErrorNumber::DeviceUnavailable, "Device unavailable"},
    {ErrorNumber::PermissionDenied, "Permission denied"},
    {ErrorNumber::DiskNotReady, "Disk not ready"},
    {ErrorNumber::DiskMediaError, "Disk-media error"},
    {ErrorNumber::PathFileAccessError, "Path/File access error"},
    {ErrorNumber::PathNotFound, "Path not found"},
};

// FNV-1a over the call site, so the same step gives the same address in
// every run of the same program.
std::uint32_t site_hash(const std::source_location& site) {
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  for (const char* p = site.file_name(); p && *p; ++p) mix(static_cast<unsigned char>(*p));
  for (std::uint32_t v : {site.line(), site.column()}) {
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(v >> shift));
  }
  return hash;
}

}  // namespace

std::string_view ErrorText(int number) {
  for (const ErrorEntry& entry : kErrorTexts) {
    if (static_cast<int>(entry.number) == number) return entry.text;
  }
  return "Unprintable error";
}

std::string FailureAddress(const std::source_location& site) {
  const std::uint32_t hash = site_hash(site);
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(hash >> 16),
                static_cast<unsigned>(hash & 0xFFFF));
  return text;
}

std::string RunTimeSupervisor::FatalReport(int number, int line, const std::source_location& site) {
  std::string report{kLineBreak};
  report += ErrorText(number);
  if (line > 0) {
    report += " in ";
    report += "line ";
    report += std::to_string(line);
    report += " of ";
    report += "module ";
    report += kModuleName;
    report += " at address ";
    report += FailureAddress(site);
  }
  report += kLineBreak;
  return report;
}

int RunTimeSupervisor::StartUp(const std::function<void()>& main_level) {
  try {
    try {
      main_level();
      EndProgram(EndingKind::Orderly);
    } catch (const FatalError& error) {
      ReportFatal(error.number);
    } catch (const std::bad_alloc&) {
      ReportFatal(static_cast<int>(ErrorNumber::OutOfMemory));
    }
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const FatalError& error) {
    // A failure inside the end processing itself: nothing more is printed.
    return error.number > 0 ? error.number : 1;
  }
  return 0;
}

void RunTimeSupervisor::BreakEnding() {
  if (machine_.keys) machine_.keys->discard_all();
  console_out("*Break*");
  EndProgram(EndingKind::Break);
}

void RunTimeSupervisor::ReportFatal(int number) {
  const int line = machine_.current_line ? machine_.current_line() : 0;
  const std::source_location site =
      machine_.current_site ? machine_.current_site() : std::source_location{};
  const std::string report = FatalReport(number, line, site);
  if (machine_.fatal_reported) machine_.fatal_reported(report);
  console_out(report);
  EndProgram(EndingKind::Fatal, number > 0 ? number : 1);
}

void RunTimeSupervisor::EndProgram(EndingKind kind, int status) {
  if (machine_.close_files) machine_.close_files();
  const bool waits = kind == EndingKind::Fatal || kind == EndingKind::Break;
  if (waits && machine_.stdin_is_console && machine_.stdout_is_console && machine_.keys) {
    // The prompt starts a line of its own: right below the fatal report,
    // on the row after "*Break*".
    if (!machine_.screen || machine_.screen->CursorPosition().col != 1) console_out(kLineBreak);
    console_out("Hit any key to return to system");
    std::this_thread::sleep_for(std::chrono::milliseconds(machine_.busy_delay_ms));
    machine_.keys->discard_all();
    // Shown only now, so that a key pressed once the prompt is seen counts.
    if (machine_.display && machine_.screen) machine_.display->present(*machine_.screen);
    // A wait can end early without a key (a request the key watch noted);
    // only a key, or the end of the keyboard input, ends this one.
    while (!machine_.keys->wait_key(-1) && !machine_.keys->input_ended()) {
    }
    console_out(kLineBreak);
  }
  // The display goes back to the mode found at the start, which blanks it
  // in the usual case: the shell's next line is row 1 of a blank screen,
  // also where the terminal has no alternate screen to leave. A fatal or
  // break report stays on the screen, above the shell's line, to be read.
  if (kind == EndingKind::Orderly && machine_.screen) machine_.screen->restore_start_mode();
  if (machine_.display && machine_.screen) machine_.display->present(*machine_.screen);
  throw ProgramEnd{status};
}

void RunTimeSupervisor::console_out(std::string_view text) {
  if (!machine_.stdout_is_console || !machine_.screen) {
    if (machine_.write_stdout) machine_.write_stdout(text);
    return;
  }
  TextScreen& screen = *machine_.screen;
  // The report is the system's own output: it is not copied to the printer.
  screen.set_print_observer(nullptr);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(text[i]);
    if (code == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      console_line_break(screen);
      ++i;
    } else {
      if (screen.CursorPosition().col > kScreenCols) console_line_break(screen);
      screen.PrintChar(code, true);
    }
  }
}

void RunTimeSupervisor::console_line_break(TextScreen& screen) {
  // The console's own line break: column 1 of the next row; on row 25 the
  // whole screen scrolls up, not only the text window.
  const Position at = screen.CursorPosition();
  if (at.row >= kScreenRows) {
    screen.scroll_rect(1, kScreenRows, 1, kScreenCols, 1, screen.fill_attribute());
    screen.place_cursor({kScreenRows, 1});
  } else {
    screen.place_cursor({at.row + 1, 1});
  }
}

}  // namespace picktune
