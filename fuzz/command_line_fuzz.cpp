// SPDX-License-Identifier: MIT
// Feeds arbitrary command texts to the interpreter's command line: the cut
// into the command word and the rest, and the reading of a built-in's
// words, switches and redirection. Besides never crashing:
//  - the word, the blank after it and the rest put together give the text
//    again, past its leading blanks;
//  - a '<' or '|' is always a syntax error, and only a '<', '|' or '>' is;
//  - what the reading gives reads back the same when written out plainly;
//  - a DIR runs in-process in a folder of a few files, its output taken
//    from standard output: one line of a DIR message, or the listing with
//    its 5 heading and 2 summary lines, exactly the regular files whose
//    short names match the pattern, the count right, in name order with /O.
// The redirection itself is not made here: it writes a file by a name the
// text chooses, anywhere (the redirection tests cover it).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dos/dos_pattern.h"
#include "dos/short_names.h"
#include "interpreter/builtins.h"
#include "interpreter/command_line.h"

namespace {

using namespace picktune;
using namespace picktune::interpreter;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_word(char c) { return is_blank(c) || c == '/' || c == '<' || c == '>' || c == '|'; }
bool has_word_end(std::string_view text) {
  return std::any_of(text.begin(), text.end(), ends_word);
}

void check_split(std::string_view text, const CommandLine& line) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  if (has_word_end(line.word)) std::abort();
  const std::string_view after = text.substr(start);
  if (after.substr(0, line.word.size()) != line.word) std::abort();
  std::string_view between = after.substr(line.word.size());
  if (between.size() < line.rest.size()) std::abort();
  if (between.substr(between.size() - line.rest.size()) != line.rest) std::abort();
  between.remove_suffix(line.rest.size());
  // Between the word and the rest: nothing, or the one blank that ends it.
  if (between.size() > 1 || (between.size() == 1 && !is_blank(between[0]))) std::abort();
  if (between.empty() && !line.rest.empty() && !ends_word(line.rest[0])) std::abort();
  if (between.empty() && !line.rest.empty() && is_blank(line.rest[0])) std::abort();
  if (line.word.empty() && !between.empty()) std::abort();
}

bool same(const BuiltinArguments& a, const BuiltinArguments& b) {
  return a.words == b.words && a.switches == b.switches && a.output == b.output &&
         a.append == b.append && a.error == b.error;
}

void check_arguments(std::string_view rest, const BuiltinArguments& args) {
  const bool has_in_or_pipe = rest.find_first_of("<|") != std::string_view::npos;
  if (has_in_or_pipe && args.error.empty()) std::abort();
  if (!args.error.empty()) {
    if (args.error != "Syntax error" || rest.find_first_of("<|>") == std::string_view::npos) {
      std::abort();
    }
    return;
  }
  std::string plain;
  for (const std::string& word : args.words) {
    if (word.empty() || has_word_end(word)) std::abort();
    plain += word + ' ';
  }
  for (const std::string& option : args.switches) {
    if (option.empty() || option[0] != '/' || has_word_end(option.substr(1))) std::abort();
    plain += option + ' ';
  }
  if (args.output) {
    if (args.output->empty() || has_word_end(*args.output)) std::abort();
    plain += (args.append ? ">>" : ">") + *args.output;
  } else if (args.append) {
    std::abort();
  }
  if (!same(parse_builtin_arguments(plain), args)) std::abort();
}

// --- DIR in a folder of its own ------------------------------------------------

struct DirFolder {
  int folder = -1;
  int home = -1;
  int output = -1;  // a memory file standing in for standard output
  int standard_output = -1;
  std::vector<ShortNameEntry> entries;
  std::vector<bool> regular;  // by entry: a regular file, or a link to one
};

void make_file(int folder, const char* name) {
  const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, "MThd", 4) != 4 || close(fd) != 0) std::abort();
}

const DirFolder& dir_folder() {
  static const DirFolder made = [] {
    DirFolder f;
    char name[] = "/tmp/picktune-command-line-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    f.folder = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    f.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* file : {"SONG.MID", "air.mid", "Moonlight Sonata.mid",
                             "Moonlight Sonata 2.mid", "a,b.midi", "README", "x.y.z",
                             "\xc3\x9cn\xc3\xaf"
                             "code.mid",
                             "TWO.MI", ".hidden.mid"}) {
      make_file(f.folder, file);
    }
    if (mkdirat(f.folder, "folder.mid", 0755) != 0 ||
        symlinkat("SONG.MID", f.folder, "link.mid") != 0 ||
        symlinkat("missing", f.folder, "gone.mid") != 0) {
      std::abort();
    }
    const std::optional<std::vector<ShortNameEntry>> entries = list_short_names(name);
    if (!entries) std::abort();
    f.entries = *entries;
    for (const ShortNameEntry& entry : f.entries) {
      struct stat info {};
      f.regular.push_back(fstatat(f.folder, entry.linux_name.c_str(), &info, 0) == 0 &&
                          S_ISREG(info.st_mode));
    }
    f.output = memfd_create("dir-output", MFD_CLOEXEC);
    f.standard_output = dup(1);
    if (f.folder < 0 || f.home < 0 || f.output < 0 || f.standard_output < 0) std::abort();
    static const std::string folder_name = name;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder_name, ignored);
    });
    return f;
  }();
  return made;
}

// Runs DIR in the folder; its standard output, and its status in `status`.
std::string run_dir_there(const BuiltinArguments& args, int& status) {
  const DirFolder& f = dir_folder();
  if (ftruncate(f.output, 0) != 0 || lseek(f.output, 0, SEEK_SET) != 0 || fchdir(f.folder) != 0 ||
      dup2(f.output, 1) < 0) {
    std::abort();
  }
  {
    CommandOutput out;
    status = run_dir(args, out);
  }
  if (dup2(f.standard_output, 1) < 0 || fchdir(f.home) != 0) std::abort();
  std::string text(static_cast<std::size_t>(lseek(f.output, 0, SEEK_END)), '\0');
  if (pread(f.output, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    std::abort();
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) std::abort();  // every line ends with CR LF
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool starts_with(const std::string& text, std::string_view start) {
  return text.compare(0, start.size(), start) == 0;
}

// DIR's pattern by the rule of the command: "*.*" without one, NAME.* for
// one without a dot.
std::string dir_pattern(const BuiltinArguments& args) {
  if (args.words.empty() || args.words.front() == ".") return "*.*";
  std::string pattern = args.words.front();
  if (pattern.find('.') == std::string::npos) pattern += ".*";
  return pattern;
}

void check_dir(const BuiltinArguments& args) {
  int status = 0;
  const std::vector<std::string> lines = lines_of(run_dir_there(args, status));
  if (status != 0) {
    if (lines.size() != 1) std::abort();
    if (!starts_with(lines[0], "Invalid switch - ") &&
        !starts_with(lines[0], "Too many parameters - ") && lines[0] != "Invalid directory") {
      std::abort();
    }
    return;
  }
  if (lines.size() < 7 || !lines[0].empty() || lines[1] != " Volume in drive C has no label" ||
      !starts_with(lines[2], " Volume Serial Number is ") ||
      !starts_with(lines[3], " Directory of C:\\") || !lines[4].empty()) {
    std::abort();
  }
  const std::vector<std::string> files(lines.begin() + 5, lines.end() - 2);
  char count[32];
  std::snprintf(count, sizeof count, "%9zu file(s) ", files.size());
  if (!starts_with(lines[lines.size() - 2], count)) std::abort();

  const DirFolder& f = dir_folder();
  const DosPattern pattern(dir_pattern(args));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    if (f.regular[i] && pattern.matches(f.entries[i].short_name)) {
      expected.push_back(f.entries[i].short_name);
    }
  }
  std::vector<std::string> listed;
  std::vector<std::string> keys;
  for (const std::string& line : files) {
    if (line.size() < 13 || line[8] != ' ') std::abort();
    const std::string base = trimmed(line.substr(0, 8));
    const std::string extension = trimmed(line.substr(9, 3));
    listed.push_back(extension.empty() ? base : base + '.' + extension);
    keys.push_back(line.substr(0, 12));
  }
  // A DIR that ran took only sorting switches.
  if (!args.switches.empty() && !std::is_sorted(keys.begin(), keys.end())) std::abort();
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  if (listed != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const CommandLine line = split_command_line(text);
  check_split(text, line);
  const std::string upper = upper_ascii_text(text);
  if (upper.size() != text.size() ||
      upper.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
    std::abort();
  }
  const BuiltinArguments args = parse_builtin_arguments(line.rest);
  check_arguments(line.rest, args);
  check_arguments(text, parse_builtin_arguments(text));
  if (upper_ascii_text(line.word) == "DIR" && args.error.empty()) check_dir(args);
  return 0;
}
