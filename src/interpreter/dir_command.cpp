// SPDX-License-Identifier: MIT
// DIR: the directory listing in the layout the song catalogue reads.
//
// Every line is one item for a DOS reader that cuts items at commas and line
// ends: 5 heading lines, one line per file that begins with its 8.3 name,
// 2 summary lines, CR LF after each, and no comma anywhere (sizes carry no
// thousands separators; names that would need one are shown without it).
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/cp437_text.h"
#include "dos/dos_pattern.h"
#include "dos/local_times.h"
#include "dos/short_names.h"
#include "interpreter/builtins.h"
#include "system/fd.h"

namespace picktune::interpreter {
namespace {

// One file of the listing. Its names stay in the folder's entries; the
// short name's sort key is kept as two numbers.
struct ListedFile {
  std::uint64_t base_key;       // the base padded to 8 blanks, big-endian
  std::uint32_t extension_key;  // the extension padded to 3 blanks, big-endian
  std::uint32_t entry;          // the index of the file's entry
  std::uint64_t size_bytes;
  std::time_t modified;
};

// The 8.3 name as DOS compares names (base padded to 8, extension to 3) as
// two big-endian numbers, which compare as the padded names do.
std::uint64_t padded_key(std::string_view part, std::size_t width) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < width; ++i) {
    key = key << 8 | (i < part.size() ? static_cast<unsigned char>(part[i]) : ' ');
  }
  return key;
}

// What a listing line needs of a file: whether it is a regular file (a link
// to one counts), its size and its time.
struct FileFacts {
  bool regular = false;
  std::uint64_t size_bytes = 0;
  std::time_t modified = 0;
};

FileFacts look_up_file(int folder, const std::string& name) {
  struct stat info {};
  if (fstatat(folder, name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
    return {false, 0, 0};
  }
  return {true, static_cast<std::uint64_t>(info.st_size), info.st_mtime};
}

// Each thread looks up at least this many files: a thread started for fewer
// costs more than it saves.
constexpr std::size_t kFilesPerLookUpThread = 4096;
// The system looks up the files of one folder side by side without waiting
// on each other; past four threads the gain is small and the processors are
// taken from everything else.
constexpr unsigned kMostLookUpThreads = 4;

// One run of the files that one thread looks up.
struct LookUpRun {
  int folder;
  const std::vector<ShortNameEntry>* entries;
  const std::vector<std::uint32_t>* chosen;
  std::vector<FileFacts>* facts;
  std::size_t from;
  std::size_t to;

  void look_up() const {
    for (std::size_t i = from; i < to; ++i) {
      (*facts)[i] = look_up_file(folder, (*entries)[(*chosen)[i]].linux_name);
    }
  }
  static void* on_thread(void* run) {
    static_cast<const LookUpRun*>(run)->look_up();
    return nullptr;
  }
};

// The facts of the entries `chosen` (indices into `entries`), in that order.
// A large folder is looked up by several threads at once, each a run of the
// files: almost all of a large listing's time is these look-ups, and the
// listing is the same whatever their order. The helpers take no signal, so
// Ctrl-C and the clean-up of an unfinished listing file stay with the thread
// that writes the listing. (Threads of the C library, not std::thread: that
// brings the C++ library's error categories, set up at every start of the
// interpreter, into the program.)
std::vector<FileFacts> look_up_files(int folder, const std::vector<ShortNameEntry>& entries,
                                     const std::vector<std::uint32_t>& chosen) {
  std::vector<FileFacts> facts(chosen.size());
  // No more threads than the processors this one may run on; a small folder
  // is spared even counting them.
  std::size_t threads =
      std::min<std::size_t>(chosen.size() / kFilesPerLookUpThread, kMostLookUpThreads);
  cpu_set_t processors;
  if (threads < 2 || sched_getaffinity(0, sizeof processors, &processors) != 0) {
    threads = 1;
  } else {
    threads = std::min<std::size_t>(threads, std::max(1, CPU_COUNT(&processors)));
  }
  std::vector<LookUpRun> runs(threads);
  for (std::size_t k = 0; k < threads; ++k) {
    runs[k] = {folder,
               &entries,
               &chosen,
               &facts,
               chosen.size() * k / threads,
               chosen.size() * (k + 1) / threads};
  }
  // Helpers start with every signal blocked (a new thread takes the mask of
  // the one that starts it), and this thread's mask is then put back.
  sigset_t every;
  sigset_t before;
  sigfillset(&every);
  std::vector<pthread_t> helpers;
  helpers.reserve(threads);
  if (threads > 1) pthread_sigmask(SIG_SETMASK, &every, &before);
  for (std::size_t k = 1; k < threads; ++k) {
    pthread_t helper;
    // A run whose helper the system refuses is looked up here.
    if (pthread_create(&helper, nullptr, LookUpRun::on_thread, &runs[k]) != 0) break;
    helpers.push_back(helper);
  }
  if (threads > 1) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  runs[0].look_up();
  for (std::size_t k = 1 + helpers.size(); k < threads; ++k) runs[k].look_up();
  for (const pthread_t helper : helpers) pthread_join(helper, nullptr);
  return facts;
}

// Appends the name as a listing line shows it. Printable ASCII other than
// the comma has the same code in code page 437, so most names need no
// conversion.
void append_listed_name(std::string& out, const std::string& utf8) {
  const bool plain = std::all_of(utf8.begin(), utf8.end(),
                                 [](char c) { return c >= ' ' && c <= '~' && c != ','; });
  if (plain) {
    out += utf8;
  } else {
    out += utf8_to_cp437_display(utf8);
  }
}

// True when the Linux name can be shown in a listing line exactly as it is.
bool shows_exactly(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::optional<char32_t> cp = read_utf8_char(utf8, pos);
    const std::optional<std::uint8_t> code = cp ? cp437_code_for(*cp) : std::nullopt;
    if (!code || *code == ',') {
      return false;
    }
  }
  return true;
}

// The short name of `name` in `parent`, for a folder name that cannot be
// shown as it is.
std::string short_form(const std::string& parent, const std::string& name) {
  if (const auto entries = list_short_names(parent.empty() ? "/" : parent)) {
    for (const ShortNameEntry& entry : *entries) {
      if (entry.linux_name == name) {
        return entry.short_name;
      }
    }
  }
  return assign_short_names({name}).front().short_name;
}

// "C:\music\songs" for /music/songs: the folders by their Linux names in
// code page 437, a folder whose name cannot be shown so (a comma, a control
// character, a character without a code) by its short name.
std::string dos_directory() {
  std::string cwd;
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return "C:\\";
    }
    buffer.resize(buffer.size() * 2);
  }
  cwd = buffer.data();
  std::string shown = "C:";
  std::string parent;
  std::size_t pos = 1;
  while (pos < cwd.size()) {
    std::size_t end = cwd.find('/', pos);
    if (end == std::string::npos) {
      end = cwd.size();
    }
    const std::string name = cwd.substr(pos, end - pos);
    shown += '\\';
    shown += shows_exactly(name) ? utf8_to_cp437_display(name) : short_form(parent, name);
    parent += '/';
    parent += name;
    pos = end + 1;
  }
  if (shown == "C:") {
    shown += '\\';
  }
  return shown;
}

// Writes a number right-aligned in `width` characters at `at` as printf's
// %d and %u do: `pad` ('0' or ' ') fills the field, a minus sign stands
// before zeros and after blanks, and a number wider than the field is
// written in full. Returns the end of what it wrote.
char* put_number(char* at, bool negative, std::uint64_t magnitude, int width, char pad) {
  char digits[20];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int fill = std::max(0, width - length - (negative ? 1 : 0));
  if (pad == ' ') at = std::fill_n(at, fill, ' ');
  if (negative) *at++ = '-';
  if (pad == '0') at = std::fill_n(at, fill, '0');
  while (length > 0) *at++ = digits[--length];
  return at;
}

char* put_number(char* at, std::uint64_t value, int width, char pad) {
  return put_number(at, false, value, width, pad);
}

char* put_number(char* at, int value, int width, char pad) {
  const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -static_cast<std::int64_t>(value)
                                                              : static_cast<std::int64_t>(value));
  return put_number(at, value < 0, magnitude, width, pad);
}

// Writes `text` left-aligned in a field of exactly `width` characters.
char* put_field(char* at, std::string_view text, std::size_t width) {
  text = text.substr(0, width);
  at = std::copy(text.begin(), text.end(), at);
  return std::fill_n(at, width - text.size(), ' ');
}

// Appends "BASE     EXT          size mm-dd-yy hh:mmp long name" and CR LF.
void append_file_line(std::string& out, const ListedFile& file, const ShortNameEntry& entry,
                      LocalTimes& times) {
  const std::tm& local = times.of(file.modified);
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  // 8 + 3 + 20 digits + five numbers of at most 11 characters + separators.
  char line[128];
  char* at = put_field(line, short_name_base(entry.short_name), 8);
  *at++ = ' ';
  at = put_field(at, short_name_extension(entry.short_name), 3);
  *at++ = ' ';
  at = put_number(at, file.size_bytes, 13, ' ');
  *at++ = ' ';
  at = put_number(at, local.tm_mon + 1, 2, '0');
  *at++ = '-';
  at = put_number(at, local.tm_mday, 2, '0');
  *at++ = '-';
  at = put_number(at, local.tm_year % 100, 2, '0');
  *at++ = ' ';
  at = put_number(at, hour12, 2, ' ');
  *at++ = ':';
  at = put_number(at, local.tm_min, 2, '0');
  *at++ = local.tm_hour < 12 ? 'a' : 'p';
  *at++ = ' ';
  out.append(line, at);
  append_listed_name(out, entry.linux_name);
  out += "\r\n";
}

std::string format_heading(std::uint32_t serial) {
  char serial_line[64];
  std::snprintf(serial_line, sizeof serial_line, " Volume Serial Number is %04X-%04X\r\n",
                static_cast<unsigned>(serial >> 16), static_cast<unsigned>(serial & 0xFFFF));
  std::string text = "\r\n Volume in drive C has no label\r\n";
  text += serial_line;
  text += " Directory of " + dos_directory() + "\r\n\r\n";
  return text;
}

std::string format_summary(std::size_t files, std::uint64_t bytes, std::uint64_t free_bytes) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%9zu file(s) %14" PRIu64 " bytes\r\n%17s %14" PRIu64 " bytes free\r\n", files,
                bytes, "", free_bytes);
  return text;
}

// Reads the switches DIR knows: /O, /ON and /O:N sort by name.
std::optional<bool> sort_by_name(const BuiltinArguments& args, std::string& bad_switch) {
  bool sorted = false;
  for (const std::string& option : args.switches) {
    const std::string upper = upper_ascii_text(option);
    if (upper == "/O" || upper == "/ON" || upper == "/O:N") {
      sorted = true;
    } else {
      bad_switch = option;
      return std::nullopt;
    }
  }
  return sorted;
}

// The pattern DIR matches: "*.*" for none, NAME.* for one without a dot.
std::string listing_pattern(const BuiltinArguments& args) {
  if (args.words.empty() || args.words.front() == ".") {
    return "*.*";
  }
  std::string pattern = args.words.front();
  if (pattern.find('.') == std::string::npos) {
    pattern += ".*";
  }
  return pattern;
}

}  // namespace

int run_dir(const BuiltinArguments& args, CommandOutput& out) {
  // The listing of a large folder takes and gives back blocks of megabytes:
  // kept in the heap instead of mapped and unmapped one by one, their pages
  // are faulted in once.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  std::string bad_switch;
  const std::optional<bool> sorted = sort_by_name(args, bad_switch);
  if (!sorted) {
    out.line("Invalid switch - " + utf8_to_cp437_display(bad_switch));
    return 1;
  }
  if (args.words.size() > 1) {
    out.line("Too many parameters - " + utf8_to_cp437_display(args.words[1]));
    return 1;
  }
  const std::string pattern = listing_pattern(args);
  if (pattern.find_first_of("\\:") != std::string::npos) {
    out.line("Invalid directory");
    return 1;
  }

  std::optional<std::vector<std::string>> names = read_entry_names(".");
  const Fd folder(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!names || !folder) {
    out.line("Access denied");
    return 1;
  }
  const DosPattern matcher(pattern);
  const std::vector<ShortNameEntry> entries = assign_short_names(std::move(*names));
  std::vector<std::uint32_t> matching;
  matching.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (matcher.matches(entries[i].short_name)) {
      matching.push_back(static_cast<std::uint32_t>(i));
    }
  }
  const std::vector<FileFacts> facts = look_up_files(folder.get(), entries, matching);
  std::vector<ListedFile> files;
  files.reserve(matching.size());
  for (std::size_t k = 0; k < matching.size(); ++k) {
    const FileFacts& file = facts[k];
    if (!file.regular) {
      continue;
    }
    const ShortNameEntry& entry = entries[matching[k]];
    files.push_back(
        {padded_key(short_name_base(entry.short_name), 8),
         static_cast<std::uint32_t>(padded_key(short_name_extension(entry.short_name), 3)),
         matching[k], file.size_bytes, file.modified});
  }
  struct statvfs volume {};
  const bool have_volume = fstatvfs(folder.get(), &volume) == 0;

  // Short names are unique in a folder, so their keys order the files fully.
  const auto by_name = [](const ListedFile& a, const ListedFile& b) {
    return a.base_key != b.base_key ? a.base_key < b.base_key : a.extension_key < b.extension_key;
  };
  // The files come in the order of their Linux names, which is most often
  // the order of their short names already.
  if (*sorted && !std::is_sorted(files.begin(), files.end(), by_name)) {
    std::sort(files.begin(), files.end(), by_name);
  }
  const std::uint64_t fsid = have_volume ? volume.f_fsid : 0;
  // The listing goes out in pieces of about kPiece bytes through one buffer,
  // which a long listing would otherwise grow to its whole size.
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  std::string listing = format_heading(static_cast<std::uint32_t>(fsid ^ (fsid >> 32)));
  listing.reserve(kPiece + 1024);
  std::uint64_t total_bytes = 0;
  LocalTimes times;
  for (const ListedFile& file : files) {
    append_file_line(listing, file, entries[file.entry], times);
    total_bytes += file.size_bytes;
    if (listing.size() >= kPiece) {
      if (!out.write(listing)) {
        return 1;
      }
      listing.clear();
    }
  }
  const std::uint64_t free_bytes =
      have_volume ? static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize : 0;
  listing += format_summary(files.size(), total_bytes, free_bytes);
  return out.write(listing) ? 0 : 1;
}

}  // namespace picktune::interpreter
