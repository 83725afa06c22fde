// SPDX-License-Identifier: MIT
// The key watch end to end: Ctrl-C while a command runs goes to the command,
// and the print echo copies a menu pass to the printer (also the one the
// settings file names), or fails at once without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "e2e/menu_session.h"

namespace picktune::e2e {
namespace {

constexpr std::string_view kPrintEchoKey = "\x1b[1;5B";  // Ctrl-Down stands for Ctrl-PrtSc

bool in_request_field(const PtySession& menu) {
  return menu.cursor().row == 25 && menu.cursor().col == 6 && menu.cursor().visible;
}

TEST(KeyWatchE2E, CtrlCWhileACommandRunsReachesTheCommandNotTheMenu) {
  ScratchDir folder;
  // The interpreter we ship for the listing; a player that takes its time.
  const std::filesystem::path interpreter =
      folder.write_file("slow-interpreter.sh",
                        "#!/bin/sh\n"
                        "case \"$2\" in\n"
                        "  PLAY*) echo playing; exec sleep 30 ;;\n"
                        "  *) exec '" +
                            build_path("libexec/picktune/command") +
                            "' \"$@\" ;;\n"
                            "esac\n");
  std::filesystem::permissions(interpreter, std::filesystem::perms::owner_all);
  SessionOptions options = menu_in(folder);
  options.unset_env = {"PICKTUNE_PRINTER"};
  options.set_env = {{"COMSPEC", interpreter.string()}};
  PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
  menu.type("song\r");
  ASSERT_TRUE(menu.wait_for_text(2, "playing"));
  menu.type("\x03");
  // The command ends, the menu goes on with a new pass.
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion, std::chrono::milliseconds(5000)));
  EXPECT_EQ(menu.screen_text().find("*Break*"), std::string::npos);
  EXPECT_TRUE(menu.ends_on("\r"));
}

TEST(KeyWatchE2E, PrintEchoCopiesOneMenuPassToThePrinterInOrder) {
  ScratchDir folder;
  const std::filesystem::path printer = folder.path() / "printer.out";
  SessionOptions options = menu_in(folder);
  options.unset_env = {"COMSPEC"};
  options.set_env = {{"PICKTUNE_PRINTER", printer.string()}};
  PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
  // Echo on, an empty request (a new pass), echo off at the page question.
  menu.type(kPrintEchoKey);
  menu.type("\r");
  ASSERT_TRUE(menu.wait_for([](const PtySession& s) { return s.row_text(6) + " " == kQuestion; },
                            "the next pass"));
  menu.type(kPrintEchoKey);
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
  ASSERT_TRUE(menu.ends_on("q\r"));

  std::ifstream file(printer, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string echo = bytes.str();
  // The pass's characters in the order they were painted, line ends as CR LF.
  const std::string box_top = "\xD5" + std::string(31, '\xCD') + "\xB8\r\n";
  const std::string pieces[] = {
      box_top,
      "\xB3     M I D I   P L A Y E R     \xB3\r\n",
      "\xB3           M E N U !           \xB3",
      "DATE: ",
      "TIME: ",
      "  Song   |  Song   |  Song   |  Song   |  Song   |  Song   |  Song   |  Song   |",
      std::string(kQuestion),
  };
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = echo.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << echo;
    at = found + piece.size();
  }
  // Nothing after the echo was switched off: not the second count line.
  EXPECT_EQ(echo.find("  of 304 Maximum"), std::string::npos) << echo;
}

// The printer named in the settings file; the file's bad line is told on
// standard error before the menu takes the screen, which it leaves whole.
TEST(KeyWatchE2E, PrintEchoGoesToThePrinterOfTheSettingsFile) {
  ScratchDir folder;
  const std::filesystem::path printer = folder.path() / "printer.out";
  const std::filesystem::path settings = folder.path() / "settings/picktune/config";
  std::filesystem::create_directories(settings.parent_path());
  std::ofstream(settings) << "# the desk printer\nprinter = " << printer.string()
                          << "\ngain = loud\n";
  SessionOptions options = menu_in(folder);
  options.unset_env = {"COMSPEC", "PICKTUNE_PRINTER"};
  options.set_env = {{"XDG_CONFIG_HOME", (folder.path() / "settings").string()}};
  PtySession menu(options);
  ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
  EXPECT_EQ(menu.output().find("picktune: " + settings.string() +
                               ":3: gain: \"loud\" is not a whole number of dB"),
            0u)
      << menu.output().substr(0, 300);
  EXPECT_EQ(menu.row_text(1).find("picktune:"), std::string::npos) << menu.dump();
  menu.type(kPrintEchoKey);
  menu.type("1\r");
  ASSERT_TRUE(menu.wait_for(in_request_field, "the request field"));
  menu.type("q\r");
  ASSERT_TRUE(menu.wait_exit());
  std::ifstream file(printer, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  EXPECT_NE(bytes.str().find("# of Songs on Disk"), std::string::npos) << bytes.str();
}

TEST(KeyWatchE2E, PrintEchoWithoutAPrinterIsDeviceTimeout) {
  ScratchDir folder;
  ASSERT_EQ(::mkfifo((folder.path() / "unread").c_str(), 0644), 0);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> set_env;
    std::vector<std::string> unset_env;
  } cases[] = {
      {"no lp spooler", {{"PATH", folder.path().string()}}, {"COMSPEC", "PICKTUNE_PRINTER"}},
      {"a FIFO no program reads",
       {{"PICKTUNE_PRINTER", (folder.path() / "unread").string()}},
       {"COMSPEC"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionOptions options = menu_in(folder);
    options.set_env = c.set_env;
    options.unset_env = c.unset_env;
    PtySession menu(options);
    ASSERT_TRUE(menu.wait_for_text(6, kQuestion));
    menu.type(kPrintEchoKey);
    menu.type("1\r");  // the first character printed with the echo on fails
    ASSERT_TRUE(menu.wait_for_text("Hit any key to return to system"));
    EXPECT_TRUE(std::regex_search(menu.screen_text(),
                                  std::regex("Device timeout in line \\d+ of module PICKTUNE")))
        << menu.dump();
    menu.type("x");
    const auto status = menu.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 24);
  }
}

}  // namespace
}  // namespace picktune::e2e
