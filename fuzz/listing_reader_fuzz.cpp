// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the listing reader as a listing file and reads it
// item by item to its end. The reader must end every file with an item, the
// end of the data or a numbered error: never a crash, never a hang, never an
// item longer than the longest text or holding a NUL byte.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/errors.h"
#include "console/listing_reader.h"
#include "platform/files.h"

namespace {

// One scratch file for the whole run, removed at exit.
const std::string& scratch_file() {
  static const std::string name = [] {
    char pattern[] = "/tmp/picktune-listing-fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) ::abort();
    ::close(fd);
    return std::string(pattern);
  }();
  static const int removed_at_exit = std::atexit([] { std::remove(scratch_file().c_str()); });
  (void)removed_at_exit;
  return name;
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) ::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) ::abort();
  if (std::fclose(out) != 0) ::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace picktune;
  const std::string& name = scratch_file();
  write_file(name, data, size);

  PosixFileSystem files;
  ListingReader reader(files);
  reader.OpenForInput(name, 1);
  // Every ReadItem after an AtEnd of 0 consumes at least one byte, so the
  // loop ends within `size` rounds.
  std::size_t rounds = 0;
  try {
    while (reader.AtEnd(1) == 0) {
      if (++rounds > size) ::abort();
      const std::string item = reader.ReadItem(1);
      if (item.size() > kMaxTextSize) ::abort();
      if (item.find('\0') != std::string::npos) ::abort();
    }
    if (reader.AtEnd(1) != -1) ::abort();
  } catch (const FatalError& error) {
    // Blanks left at the end, or an item longer than the longest text.
    if (error.number != 62 && error.number != 7) ::abort();
  }
  reader.CloseChannel(1);
  return 0;
}
