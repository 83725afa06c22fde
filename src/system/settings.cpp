// SPDX-License-Identifier: MIT
#include "system/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "system/fd.h"

namespace picktune {
namespace {

// No configuration file comes near this; a larger one is refused unread.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The reason a value is refused, or nullopt when it is taken; `value` may
// be put in its final form (a leading "~/" expanded).
using Check = std::optional<std::string> (*)(std::string& value, const std::string& home);

// One row of the kKeys table, which both ways in share: take_line finds a row by `name`,
// read_settings_environment walks every row by `variable`, and both store through `member`. A new
// setting therefore needs a field in Settings and one row there, and no other branch.
struct Key {
  const char* name;
  const char* variable;
  Setting Settings::*member;
  Check check;          // for the file's lines
  // Where this is false the variable's text is stored as it stands, so a leading "~/" in it is not
  // expanded either.
  bool check_variable;  // whether the variable's value is checked too
};

// `text` with control characters shown as '?', in double quotes.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the parts
    // of a UTF-8 letter would turn into '?'.
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return out + "\"";
}

void expand_home(std::string& value, const std::string& home) {
  // substr(1) keeps the slash: with home "/home/u", "~/a.sf2" becomes "/home/u/a.sf2". Without a
  // home the value keeps its "~/".
  if (value.starts_with("~/") && !home.empty()) value = home + value.substr(1);
}

std::optional<std::string> any_text(std::string&, const std::string&) { return std::nullopt; }

std::optional<std::string> a_path(std::string& value, const std::string& home) {
  expand_home(value, home);
  return std::nullopt;
}

// A value that begins with '|' is kept exactly as written; any other is treated as a path.
std::optional<std::string> a_printer(std::string& value, const std::string& home) {
  if (!value.starts_with("|")) expand_home(value, home);
  return std::nullopt;
}

std::optional<std::string> a_soundfont(std::string& value, const std::string& home) {
  // Expansion comes first, so "~/x.sf2" passes the test for an absolute path; with no home it
  // stays as it is and is refused there.
  expand_home(value, home);
  if (!value.starts_with("/")) {
    return quoted(value) + " is not an absolute path (or one beginning with ~/)";
  }
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted. The mode is looked at
  // only after stat has filled `info`.
  if (::stat(value.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(value.c_str(), R_OK) != 0) {
    return quoted(value) + " is not a soundfont file that can be read";
  }
  return std::nullopt;
}

std::optional<std::string> a_driver(std::string& value, const std::string&) {
  for (char c : value) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      return quoted(value) + " is not the name of an audio driver (pulseaudio, alsa, jack ...)";
    }
  }
  return std::nullopt;
}

// Only judges the value: the text stays as typed and the number is dropped, so Settings::gain_db
// parses it again.
std::optional<std::string> a_gain(std::string& value, const std::string&) {
  int db = 0;
  if (parse_gain_db(value, db)) return std::nullopt;
  return quoted(value) + " is not a whole number of dB from " + std::to_string(kMinGainDb) +
         " to +" + std::to_string(kMaxGainDb);
}

std::optional<std::string> a_midi_port(std::string& value, const std::string&) {
  const bool jack = value.starts_with("jack:") && value.size() > 5;
  // The search starts just behind the five characters of "alsa:". In "alsa:synth:0" it finds the
  // colon at 10; "alsa::0" finds it at 5 and is refused for its empty client, "alsa:synth:" for
  // its empty port.
  const std::size_t colon = value.find(':', 5);
  const bool alsa = value.starts_with("alsa:") && colon != std::string::npos && colon > 5 &&
                    colon + 1 < value.size();
  if (jack || alsa) return std::nullopt;
  return quoted(value) + " is not a MIDI port (jack:PORT or alsa:CLIENT:PORT)";
}

// clang-format off
constexpr Key kKeys[] = {
    {"soundfont",    "PICKTUNE_SOUNDFONT",    &Settings::soundfont,    a_soundfont, false},
    {"audio_driver", "PICKTUNE_AUDIO_DRIVER", &Settings::audio_driver, a_driver,    false},
    {"audio_device", "PICKTUNE_AUDIO_DEVICE", &Settings::audio_device, any_text,    false},
    {"gain",         "PICKTUNE_GAIN",         &Settings::gain,         a_gain,      true},
    {"midi_out",     "PICKTUNE_MIDI_OUT",     &Settings::midi_out,     a_midi_port, false},
    {"audio_file",   "PICKTUNE_AUDIO_FILE",   &Settings::audio_file,   a_path,      false},
    {"printer",      "PICKTUNE_PRINTER",      &Settings::printer,      a_printer,   false},
};
// clang-format on

std::string_view trimmed(std::string_view text) {
  // The '\r' lets a file with CRLF line ends read like any other. The result is a view into the
  // caller's text and must not outlive it.
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// `line` without its comment: from a '#' at its start or after a blank,
// outside double quotes.
std::string_view without_comment(std::string_view line) {
  // Every double quote flips this state, so in `printer = "a # b" # note` only the second '#'
  // starts a comment. After a quote that is never closed, the rest of the line is all text.
  bool quoted_text = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted_text = !quoted_text;
    if (!quoted_text && line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

// The match is exact, including case. The pointer leads into the constant table, so it stays good
// for the whole run.
const Key* find_key(std::string_view name) {
  for (const Key& key : kKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

// Takes one line of the file; returns the problem, if any.
std::optional<std::string> take_line(std::string_view raw, const std::string& where,
                                     const std::string& home, Settings& settings) {
  const std::string_view line = trimmed(without_comment(raw));
  if (line.empty()) return std::nullopt;
  // The first '=' divides the line, so a value may contain further ones.
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return quoted(line) + " is not a key = value line; it is left out.";
  }
  const std::string_view name = trimmed(line.substr(0, equals));
  const Key* key = find_key(name);
  if (key == nullptr) {
    std::string known;
    for (const Key& k : kKeys) known += std::string(known.empty() ? "" : ", ") + k.name;
    return "unknown key " + quoted(name) + " (the keys are " + known + "); it is left out.";
  }
  std::string value(trimmed(line.substr(equals + 1)));
  // One pair of quotes comes off after trimming, which is how a value keeps blanks at its ends.
  // The size test leaves a lone quote character alone.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  Setting& setting = settings.*(key->member);
  // An empty value stands for the default, so it skips the check, which would refuse it for some
  // keys.
  if (!value.empty()) {
    if (auto refused = key->check(value, home)) {
      // Clears what an earlier line gave this key: "gain = 6" followed by "gain = 99" ends at the
      // default, not at 6.
      setting = {};
      return std::string(key->name) + ": " + *refused + "; the default is used.";
    }
  }
  setting = {value, where};
  return std::nullopt;
}

}  // namespace

int Settings::gain_db() const {
  int db = 0;
  // An empty value does not parse, which is how the default of 0 comes about.
  return parse_gain_db(gain.value, db) ? db : 0;
}

bool parse_gain_db(std::string_view gain, int& db) {
  std::string_view text = trimmed(gain);
  if (text.size() >= 2 && (text.ends_with("dB") || text.ends_with("db") || text.ends_with("DB"))) {
    text = trimmed(text.substr(0, text.size() - 2));
  }
  // from_chars accepts a minus sign but no plus, so one plus is taken off by hand; "++6" is
  // refused on the next line.
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty() || text.starts_with("+")) return false;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "6.5" stops at the dot and is refused. A number too large for
  // int is reported through `error`.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (value < kMinGainDb || value > kMaxGainDb) return false;
  db = value;
  return true;
}

const char* process_environment(const char* name) { return std::getenv(name); }

std::string settings_file_path(const EnvironmentLookup& lookup) {
  const char* config = lookup("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over and HOME decides.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/picktune/config";
  const char* home = lookup("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/.config/picktune/config";
}

void read_settings_text(std::string_view text, const std::string& file_name,
                        const std::string& home, Settings& settings) {
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still counts; `start` then lands past the end and stops the
    // loop.
    if (end == std::string_view::npos) end = text.size();
    ++number;
    const std::string where = file_name + ":" + std::to_string(number);
    if (auto problem = take_line(text.substr(start, end - start), where, home, settings)) {
      settings.problems.push_back(where + ": " + *problem);
    }
    start = end + 1;
  }
}

void read_settings_file(const std::string& path, const std::string& home, Settings& settings) {
  // O_NONBLOCK: a FIFO under the file's name is refused below, never waited on.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    // Both codes mean that there is no such file, the ordinary case for a listener who never wrote
    // one.
    if (errno != ENOENT && errno != ENOTDIR) {
      settings.problems.push_back(path + ": cannot be read (" + std::strerror(errno) +
                                  "); the defaults are used.");
    }
    return;
  }
  struct stat info {};
  // The open descriptor is examined, not the path, so the file that is checked is the file that is
  // read.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
    settings.problems.push_back(path + ": is not a settings file (a regular file of at most " +
                                std::to_string(kMaxFileBytes / 1024) +
                                " KB); the defaults are used.");
    return;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      settings.problems.push_back(path + ": cannot be read (" + std::strerror(errno) +
                                  "); the defaults are used.");
      return;
    }
    // The file became shorter after fstat; the resize below cuts off the zero bytes that were not
    // filled.
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  text.resize(have);
  read_settings_text(text, path, home, settings);
}

void read_settings_environment(const EnvironmentLookup& lookup, Settings& settings) {
  for (const Key& key : kKeys) {
    const char* value = lookup(key.variable);
    if (value == nullptr) continue;
    std::string text = value;
    if (key.check_variable && !text.empty()) {
      // The check may rewrite its argument, so it works on a copy and the variable's own text is
      // stored.
      std::string checked = text;
      if (auto refused = key.check(checked, {})) {
        settings.problems.push_back(std::string(key.variable) + ": " + *refused +
                                    "; it is left out.");
        // The file's value stays in force here, whereas a refused line in the file resets its key.
        continue;
      }
    }
    settings.*(key.member) = {text, key.variable};
  }
}

Settings load_settings(const EnvironmentLookup& lookup) {
  Settings settings;
  const char* home = lookup("HOME");
  if (const std::string path = settings_file_path(lookup); !path.empty()) {
    // A std::string must not be built from a null pointer, so an unset HOME becomes an empty one.
    read_settings_file(path, home != nullptr ? home : "", settings);
  }
  read_settings_environment(lookup, settings);
  return settings;
}

}  // namespace picktune
