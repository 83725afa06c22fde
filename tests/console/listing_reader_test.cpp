// SPDX-License-Identifier: MIT
// The listing reader on real files in a temporary folder, through the Linux
// file layer.
#include "console/listing_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/errors.h"
#include "platform/files.h"
#include "support/memory_files.h"

namespace picktune {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// The number of the fatal error that `action` raises, or 0 when it returns.
int error_of(const std::function<void()>& action) {
  // Only FatalError is turned into a number. Any other exception passes through and fails the test
  // that called this, so it cannot be mistaken for a numbered error.
  try {
    action();
  } catch (const FatalError& error) {
    return error.number;
  }
  return 0;
}

// A folder of its own under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string; afterwards
    // it holds the real name. Without a folder no test can go on, hence the abort.
    std::string pattern = (fs::temp_directory_path() / "picktune-listing-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // Removing entries needs the owner's rights on the folder, so they are restored first. Both
    // calls report through the error code, because an exception must not leave a destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string path(std::string_view name) const { return (path_ / name).string(); }

  // Writes `bytes` to the file `name` in the folder and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const {
    const std::string file = path(name);
    // Binary mode and the explicit length write each byte as given, NUL bytes included. An
    // existing file is emptied first, so many cases can use one name. The stream closes on return,
    // so the bytes are in the file before a reader opens it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  fs::path path_;
};

// How a listing ends once its items are read.
enum class Ending {
  AtEnd,    // AtEnd gives -1 right after the last item
  PastEnd,  // AtEnd still gives 0, but the next ReadItem fails with 62
};

struct Case {
  const char* what;
  // A std::string rather than a C string, because some cases contain NUL bytes, which would cut a
  // C string short.
  std::string bytes;
  std::vector<std::string> items;
  // Most cases leave this out. It is given where only blanks remain after the last item: bytes are
  // still there, but no item is.
  Ending ending = Ending::AtEnd;
};

class ListingReaderTest : public ::testing::Test {
 protected:
  // Reads the case's file on channel 1 from start to end, checking each item
  // and how the data ends.
  void expect_listing(const Case& c) {
    SCOPED_TRACE(c.what);
    // Each case gets a new reader, so channel 1 is free again and nothing that an earlier case
    // read ahead can reach this one.
    ListingReader reader(files_);
    reader.OpenForInput(folder_.write("DIRLIST.TXT", c.bytes), 1);
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      // ASSERT leaves only this helper, not the test, so the remaining cases of a table still run
      // after one has gone wrong. AtEnd is asked before each item to show that asking does not use
      // up any of the data.
      ASSERT_EQ(reader.AtEnd(1), 0) << "before item " << i + 1;
      ASSERT_EQ(reader.ReadItem(1), c.items[i]) << "item " << i + 1;
    }
    if (c.ending == Ending::PastEnd) {
      EXPECT_EQ(reader.AtEnd(1), 0) << "after the last item";
    }
    // Once this read has failed the end must be remembered. In the blanks case AtEnd changes from
    // 0 to -1 through this call, and a further read fails with the same number.
    EXPECT_EQ(error_of([&] { reader.ReadItem(1); }), 62) << "read after the last item";
    EXPECT_EQ(reader.AtEnd(1), -1) << "once the data has ended";
    EXPECT_EQ(error_of([&] { reader.ReadItem(1); }), 62) << "read after the end";
  }

  // The tests make their readers as local objects, so these are destroyed, and their files closed,
  // before the fixture removes the folder.
  PosixFileSystem files_;
  TempFolder folder_;
};

TEST_F(ListingReaderTest, ItemsOfTheListingExamples) {
  // A comma always splits an unquoted item, even inside a number: "12,345" ends one item with 12
  // and begins the next with 345. A lone LF vanishes and joins A and B, while a lone CR separates
  // them. Byte 1A ends the data and what follows is not read. Literals are broken after \x1a
  // because a hex escape would otherwise take the B that follows as another digit.
  const Case cases[] = {
      {"blanks around a line", "  Hello world  \r\n", {"Hello world"}},
      {"empty line", "\r\n", {""}},
      {"line of blanks", "    \r\n", {""}},
      {"comma", "A,B\r\n", {"A", "B"}},
      {"listing line with a thousands separator",
       "SONG1    MID     12,345 01-01-95  12:00p\r\n",
       {"SONG1    MID     12", "345 01-01-95  12:00p"}},
      {"listing line without commas",
       "SONG1    MID       345 01-01-95  12:00p\r\n",
       {"SONG1    MID       345 01-01-95  12:00p"}},
      {"quoted item with a comma", "\"A,B\" ,D\r\n", {"A,B", "D"}},
      {"lone LF inside a line", "A\nB\r\n", {"AB"}},
      {"lone CR ends the item", "A\rB\r\n", {"A", "B"}},
      {"no line end at the end", "ABC", {"ABC"}},
      {"Ctrl-Z after a line",
       "A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"blanks after the last line end", "A\r\n   ", {"A"}, Ending::PastEnd},
  };
  for (const Case& c : cases) expect_listing(c);
}

TEST_F(ListingReaderTest, ItemsAtTheEdges) {
  // An LF is dropped together with one CR right after it, so in A, LF, CR, CR, B the first CR
  // vanishes and the second ends the item. A comma before the line end promises another item,
  // which is then empty. An opening quote without a closing one runs to the end of the data and
  // keeps commas, CR and LF in the item. The case with NUL bytes needs the s suffix, without which
  // the literal would stop at the first one.
  const Case cases[] = {
      {"zero bytes", "", {}},
      {"only blanks", "   ", {}, Ending::PastEnd},
      {"empty last line gives one more item", "A\r\n\r\n", {"A", ""}},
      {"lone CR at the end", "A\r", {"A"}},
      {"LF line ends run together", "ONE\nTWO\nTHREE\n", {"ONETWOTHREE"}},
      {"LF line ends up to a comma", "A\nB,C\n", {"AB", "C"}},
      {"CR right after an LF is dropped", "A\n\rB\r\n", {"AB"}},
      {"second CR after an LF ends the item", "A\n\r\rB\r\n", {"A", "B"}},
      {"Ctrl-Z inside a line",
       "AB\x1a"
       "CD\r\n",
       {"AB"}},
      {"Ctrl-Z inside a quoted item",
       "\"AB\x1a"
       "CD\"\r\n",
       {"AB"}},
      {"comma before the line end gives an empty item", "A,\r\n", {"A", ""}},
      {"blanks after a line end", "A\r  B\r\n", {"A", "B"}},
      {"leading TABs trimmed, trailing TABs kept", "\t A \t \r\n", {"A \t"}},
      {"NUL bytes dropped", "A\0B\r\n\"C\0D\"\r\n"s, {"AB", "CD"}},
      {"byte FF is a character",
       "A\xff"
       "B\r\n",
       {"A\xff"
        "B"}},
      {"quoted item across commas and lines", "\"A,B\r\nC\"\r\nD\r\n", {"A,B\r\nC", "D"}},
      {"quoted item keeps its blanks", "  \"  A  \"  \r\n", {"  A  "}},
      {"quoted item without its closing quote", "\"AB,C\r\n", {"AB,C\r\n"}},
      {"byte after a closing quote begins the next item", "\"A\"B,C\r\n", {"A", "B", "C"}},
      {"lone CR after a closing quote", "\"A\"\rB\r\n", {"A", "B"}},
      {"quote inside an unquoted item is a character", "A\"B,C\r\n", {"A\"B", "C"}},
  };
  for (const Case& c : cases) expect_listing(c);
}

TEST_F(ListingReaderTest, ItemsAcrossBlockBoundaries) {
  // Blocks are 512 bytes: 510 letters with CR and LF fill one exactly.
  const std::string a510(510, 'a');
  // With 511 letters the CR is the last byte of the block, so the reader has to look into the next
  // block to learn whether an LF belongs to it.
  const std::string a511(511, 'a');
  // Each case puts a decision or a long run across a block edge. After 510 letters, CR and LF, the
  // 1A is byte 513 and has to be noticed as the first byte of a new block. The 600 blanks start at
  // that same place and run past byte 1024. If an LF that begins a block were not joined to the CR
  // before it, the quoted "Q,R" after it would no longer be read as the second item.
  const Case cases[] = {
      {"item over two blocks", std::string(1000, 'x') + "\r\nB\r\n", {std::string(1000, 'x'), "B"}},
      {"CR ends a block, LF begins the next", a511 + "\r\n\"Q,R\"\r\n", {a511, "Q,R"}},
      {"CR ends a block, another byte begins the next", a511 + "\rB,C\r\n", {a511, "B", "C"}},
      {"file of exactly one block", a510 + "\r\n", {a510}},
      {"Ctrl-Z first in the second block",
       a510 + "\r\n\x1a"
              "B\r\n",
       {a510}},
      {"quoted item over two blocks",
       "\"" + std::string(600, 'q') + ",b\"\r\n",
       {std::string(600, 'q') + ",b"}},
      {"blanks skipped over a block boundary",
       a510 + "\r\n" + std::string(600, ' ') + "Z",
       {a510, "Z"}},
      // The system is asked for far more than a block at a time.
      {"items over the bytes read from the system at once",
       std::string(32000, 'x') + "\r\n" + std::string(1000, 'y') + "\r\n" +
           std::string(32760, 'z') + "\r\nEND",
       {std::string(32000, 'x'), std::string(1000, 'y'), std::string(32760, 'z'), "END"}},
  };
  for (const Case& c : cases) expect_listing(c);
}

TEST_F(ListingReaderTest, ItemUpToTheLongestTextAndNoLonger) {
  // Exactly the limit. The blanks after it in the first case are trimmed and do not count towards
  // the length, and neither do the quotes in the second.
  const std::string longest(kMaxTextSize, 'L');
  expect_listing({"longest text with blanks after it", longest + "   \r\n", {longest}});
  expect_listing({"longest quoted text", "\"" + longest + "\"", {longest}});

  // One character more than the limit, once unquoted and once quoted, since the two kinds of item
  // end by different rules.
  for (const std::string& bytes : {longest + "L\r\n", "\"" + longest + "L\""}) {
    ListingReader reader(files_);
    reader.OpenForInput(folder_.write("LONG.TXT", bytes), 1);
    // The first two characters are enough to tell the two cases apart in a failure message; the
    // whole text would flood it.
    EXPECT_EQ(error_of([&] { reader.ReadItem(1); }), 7) << bytes.substr(0, 2);
  }
}

TEST_F(ListingReaderTest, DataStaysEndedWhenTheFileGrowsAfterwards) {
  // There is no line end, so reading "A" has to run into the end of the file.
  const std::string name = folder_.write("DIRLIST.TXT", "A");
  ListingReader reader(files_);
  reader.OpenForInput(name, 1);
  EXPECT_EQ(reader.ReadItem(1), "A");
  EXPECT_EQ(reader.AtEnd(1), -1);
  // The temporary stream is closed at the end of this statement, so the new bytes are in the file
  // before the next AtEnd. A reader that asked the system again would find them.
  std::ofstream(name, std::ios::binary | std::ios::app) << "B\r\n";
  EXPECT_EQ(reader.AtEnd(1), -1);
  EXPECT_EQ(error_of([&] { reader.ReadItem(1); }), 62);
}

TEST_F(ListingReaderTest, ChannelNumbersAreChecked) {
  const std::string name = folder_.write("DIRLIST.TXT", "A\r\n");
  ListingReader reader(files_);
  // Valid channels run from 1 to 255; these are the neighbours on both sides and two values
  // further out. Closing is the exception: an impossible channel is passed over in silence.
  for (std::int16_t channel : {0, 256, -1, 32767}) {
    EXPECT_EQ(error_of([&] { reader.OpenForInput(name, channel); }), 52) << channel;
    EXPECT_EQ(error_of([&] { reader.AtEnd(channel); }), 52) << channel;
    EXPECT_EQ(error_of([&] { reader.ReadItem(channel); }), 52) << channel;
    EXPECT_NO_THROW(reader.CloseChannel(channel)) << channel;
  }
  EXPECT_EQ(error_of([&] { reader.OpenForInput("", 1); }), 52) << "empty name";
  // The s suffix keeps the NUL in the name. Handed on as a C string, the name would end there and
  // open the existing DIRLIST.TXT, so it has to be refused beforehand.
  EXPECT_EQ(error_of([&] { reader.OpenForInput(name + "\0.BAK"s, 1); }), 52) << "NUL in name";
  EXPECT_EQ(error_of([&] { reader.AtEnd(2); }), 52) << "channel never opened";
  EXPECT_EQ(error_of([&] { reader.ReadItem(2); }), 52) << "channel never opened";
  // None of the refused opens above may have left channel 1 in use.
  EXPECT_FALSE(reader.is_open(1));
}

TEST_F(ListingReaderTest, ChannelsAreIndependentAndOpenOnlyOnce) {
  ListingReader reader(files_);
  reader.OpenForInput(folder_.write("ONE.TXT", "A,B\r\n"), 1);
  // 1 and 255 are the lowest and the highest channel. The reads alternate, so data or positions
  // shared between channels would show up as a wrong item.
  reader.OpenForInput(folder_.write("TWO.TXT", "X,Y\r\n"), 255);
  EXPECT_EQ(reader.ReadItem(1), "A");
  EXPECT_EQ(reader.ReadItem(255), "X");

  // The second open is refused before it disturbs anything: channel 1 still holds its first file
  // and goes on with "B".
  EXPECT_EQ(error_of([&] { reader.OpenForInput(folder_.path("TWO.TXT"), 1); }), 55);
  EXPECT_EQ(reader.ReadItem(1), "B") << "the open channel reads on";
  EXPECT_EQ(reader.AtEnd(1), -1);
  EXPECT_EQ(reader.ReadItem(255), "Y");
}

TEST_F(ListingReaderTest, CloseFreesTheChannelAndTwiceDoesNothing) {
  const std::string name = folder_.write("DIRLIST.TXT", "A,B\r\n");
  ListingReader reader(files_);
  reader.OpenForInput(name, 1);
  EXPECT_EQ(reader.ReadItem(1), "A");
  reader.CloseChannel(1);
  EXPECT_FALSE(reader.is_open(1));
  EXPECT_EQ(error_of([&] { reader.AtEnd(1); }), 52);
  EXPECT_NO_THROW(reader.CloseChannel(1));

  // "A" comes again and not "B": neither the old position nor bytes read ahead survive the close.
  reader.OpenForInput(name, 1);
  EXPECT_EQ(reader.ReadItem(1), "A") << "a reopened channel starts at the beginning";
}

TEST_F(ListingReaderTest, RefusedOpensRaiseTheirErrorsAndLeaveTheChannelClosed) {
  // The file has to exist for the third case, where a path goes through it as if it were a
  // directory.
  folder_.write("PLAIN.TXT", "A\r\n");
  fs::create_directory(folder_.path("SUBDIR"));
  struct Refusal {
    const char* what;
    std::string name;
    int error;
  } const refusals[] = {
      {"missing file", folder_.path("NOSUCH.TXT"), 53},
      {"missing directory", folder_.path("NODIR/DIRLIST.TXT"), 76},
      {"file used as a directory", folder_.path("PLAIN.TXT/DIRLIST.TXT"), 76},
      {"directory", folder_.path("SUBDIR"), 75},
  };
  ListingReader reader(files_);
  for (const Refusal& r : refusals) {
    // All cases use channel 1. If a refused open left it occupied, the next case would get 55
    // instead of its own number.
    EXPECT_EQ(error_of([&] { reader.OpenForInput(r.name, 1); }), r.error) << r.what;
    EXPECT_FALSE(reader.is_open(1)) << r.what;
  }
}

TEST_F(ListingReaderTest, UnreadableFileIsAnAccessError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string name = folder_.write("LOCKED.TXT", "A\r\n");
  // The file can still be removed afterwards, because deleting depends on the rights of the folder
  // and not on those of the file.
  fs::permissions(name, fs::perms::none);
  ListingReader reader(files_);
  EXPECT_EQ(error_of([&] { reader.OpenForInput(name, 1); }), 75);
}

// The system's refusals through a scripted file system, so that every kind is
// tested whoever runs the tests (permissions do not bind root): at the open,
// at a block read, and at the close, which frees the channel all the same.
TEST(ListingReaderRefusals, EachKindIsItsNumberedErrorAtOpenReadAndClose) {
  struct Refusal {
    // The same failure can have two numbers: a missing file or path has its own at the open, but
    // once the file is open both become 75. Sharing and access refusals keep one number
    // throughout.
    FileFailure failure;
    int at_open;
    int at_read_or_close;
  } cases[] = {
      {FileFailure::NotFound, 53, 75},
      {FileFailure::PathNotFound, 76, 75},
      {FileFailure::SharingViolation, 70, 70},
      {FileFailure::AccessDenied, 75, 75},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    test::MemoryFileSystem files;
    files.add("OPEN.TXT", "A\r\n").open_refusal = c.failure;
    // The item is 600 bytes long, so it cannot be completed from the first 512-byte block. The
    // open succeeds, and ReadItem has to fetch the second block and meet the refusal there.
    test::MemoryFileSystem::File& read = files.add("READ.TXT", std::string(600, 'x') + "\r\n");
    read.refused_read = 1;  // the second block
    read.read_refusal = c.failure;
    files.add("CLOSE.TXT", "A\r\n").close_refusal = c.failure;
    ListingReader reader(files);

    EXPECT_EQ(error_of([&] { reader.OpenForInput("OPEN.TXT", 1); }), c.at_open);
    EXPECT_FALSE(reader.is_open(1));

    reader.OpenForInput("READ.TXT", 2);
    EXPECT_EQ(error_of([&] { reader.ReadItem(2); }), c.at_read_or_close);

    reader.OpenForInput("CLOSE.TXT", 3);
    // The item reads normally, which shows that this file's refusal comes from the close alone.
    EXPECT_EQ(reader.ReadItem(3), "A");
    EXPECT_EQ(error_of([&] { reader.CloseChannel(3); }), c.at_read_or_close);
    EXPECT_FALSE(reader.is_open(3));
  }
}

TEST(ListingReaderRefusals, ShortReadsGiveTheSameItems) {
  // The first item is longer than a block, and the later ones bring quotes, a blank after a comma
  // and a 1A with bytes behind it, so that the short reads fall in the middle of different
  // decisions.
  const std::string listing = std::string(700, 'a') + "\r\n\"Q,R\", B\r\n\x1aignored";
  // The most bytes that one read may give. A reader that took a short read for the end of the file
  // would stop after 1, 7 or 511 bytes; 513 is one more than a block.
  for (std::size_t longest : {1, 7, 511, 513}) {
    test::MemoryFileSystem files;
    files.add("DIRLIST.TXT", listing).longest_read = longest;
    ListingReader reader(files);
    reader.OpenForInput("DIRLIST.TXT", 1);
    EXPECT_EQ(reader.ReadItem(1), std::string(700, 'a')) << longest;
    EXPECT_EQ(reader.ReadItem(1), "Q,R") << longest;
    EXPECT_EQ(reader.ReadItem(1), "B") << longest;
    EXPECT_EQ(reader.AtEnd(1), -1) << longest;
    reader.CloseChannel(1);
    EXPECT_EQ(files.open_files(), 0);
  }
}

TEST_F(ListingReaderTest, RefusedBlockReadIsAnAccessError) {
  // Reading a process's own memory at address 0 is refused by the system.
  ListingReader reader(files_);
  // The open itself succeeds. The refusal comes from the first read, and AtEnd has to make that
  // read to learn whether there is any data.
  reader.OpenForInput("/proc/self/mem", 1);
  EXPECT_EQ(error_of([&] { reader.AtEnd(1); }), 75);
}

// What opening `name` on channel 1 and reading it to its end gives, in a
// child process killed at the deadline: the error number raised, 0 when the
// whole file was read, -1 when the child had not finished by then.
int error_within_deadline(const std::string& name, int deadline_ms) {
  const pid_t pid = ::fork();
  // The child leaves by _exit on each path below, so it runs neither the destructors of the
  // parent's objects nor the rest of the test program. The parent's temporary folder would
  // otherwise be removed by the child.
  if (pid == 0) {
    PosixFileSystem files;
    ListingReader reader(files);
    try {
      reader.OpenForInput(name, 1);
      while (reader.AtEnd(1) == 0) reader.ReadItem(1);
    } catch (const FatalError& error) {
      ::_exit(error.number);
    }
    ::_exit(0);
  }
  // A process descriptor becomes readable when the process ends, which lets poll wait for the
  // child with a time limit; waitpid has none. If no descriptor can be had, the child counts as
  // not finished.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd ready{pidfd, POLLIN, 0};
  const bool ended = pidfd >= 0 && ::poll(&ready, 1, deadline_ms) == 1;
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (pidfd >= 0) ::close(pidfd);
  // A child that died from a signal has no exit status and gives -1 as well. An exit status holds
  // eight bits, which is enough for the error numbers expected here.
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ListingReaderTest, AnythingButARegularFileIsRefusedAtOnce) {
  const std::string plain = folder_.write("PLAIN.TXT", "A\r\n");
  const std::string fifo = folder_.path("PIPE");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO whose writer never writes: a read would wait for ever.
  const std::string held_fifo = folder_.path("HELD");
  ASSERT_EQ(::mkfifo(held_fifo.c_str(), 0600), 0);
  // Opened for reading and writing, a FIFO does not wait for a partner on Linux. The descriptor
  // stays open until the loop is over, so this FIFO has a writer throughout.
  const int writer = ::open(held_fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"FIFO without a writer", fifo},
      {"FIFO with a silent writer", held_fifo},
      {"character device", "/dev/zero"},
      {"the terminal", "/dev/tty"},
      {"symlink to a regular file", plain},
      {"symlink to a character device", "/dev/zero"},
      {"symlink to the terminal", "/dev/tty"},
      {"symlink to a FIFO", held_fifo},
      {"dangling symlink", folder_.path("NOSUCH.TXT")},
  };
  // Gives each link a name of its own, since earlier links stay in the folder and creating one
  // over them would fail.
  int link_number = 0;
  for (const auto& c : cases) {
    std::string name = c.name;
    // The description decides what is done: when it starts with "symlink" or "dangling", the name
    // is the target and a new link to it is opened instead. A changed description can therefore
    // change the test.
    if (std::string_view(c.what).starts_with("symlink") ||
        std::string_view(c.what).starts_with("dangling")) {
      name = folder_.path("LINK" + std::to_string(++link_number) + ".TXT");
      fs::create_symlink(c.name, name);
    }
    // A reader that blocked on the FIFO or read /dev/zero without end would give -1 after five
    // seconds instead of holding up the test run.
    EXPECT_EQ(error_within_deadline(name, 5000), 75) << c.what;
  }
  ::close(writer);
  // The counterpart to the refusals: the same helper gives 0 for this file, so the 75 for the link
  // to it comes from the link.
  EXPECT_EQ(error_within_deadline(plain, 5000), 0) << "the regular file itself";
}

// Open descriptors of this process.
std::size_t open_descriptor_count() {
  std::size_t count = 0;
  // The iterator has a descriptor of its own open while it counts. Each call includes it alike, so
  // two counts can be compared although each is one too high.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(ListingReaderTest, CloseAllClosesEveryChannelAndLeavesTheFiles) {
  const std::string name = folder_.write("DIRLIST.TXT", "A\r\nB\r\n");
  const std::size_t before = open_descriptor_count();
  {
    ListingReader reader(files_);
    reader.OpenForInput(name, 1);
    // The same file may be open on two channels at once; only the channel has to be free.
    reader.OpenForInput(name, 7);
    EXPECT_EQ(reader.ReadItem(1), "A");
    reader.CloseAll();
    EXPECT_FALSE(reader.is_open(1));
    EXPECT_FALSE(reader.is_open(7));
    EXPECT_EQ(open_descriptor_count(), before);

    // No close follows, so the count taken after the block shows that the destructor closes the
    // channel.
    reader.OpenForInput(name, 1);  // left open for the destructor
  }
  EXPECT_EQ(open_descriptor_count(), before);
  // Read back byte for byte to show that opening and closing did not change the file.
  std::ifstream in(name, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "A\r\nB\r\n");
}

TEST(PosixFileSystem, OpenRefusalsFromErrno) {
  // A real folder is needed because ENOENT alone does not say what is missing. The name in the
  // existing folder gives NotFound, the one under NODIR gives PathNotFound. A bare name has no
  // directory part that could be missing.
  TempFolder folder;
  struct Mapping {
    int error;
    std::string name;
    FileFailure failure;
  } const mappings[] = {
      {ENOENT, folder.path("NOSUCH.TXT"), FileFailure::NotFound},
      {ENOENT, "NOSUCH.TXT", FileFailure::NotFound},
      {ENOENT, folder.path("NODIR/NOSUCH.TXT"), FileFailure::PathNotFound},
      {ENOTDIR, folder.path("X"), FileFailure::PathNotFound},
      {EACCES, "X", FileFailure::AccessDenied},
      {EPERM, "X", FileFailure::AccessDenied},
      {EISDIR, "X", FileFailure::AccessDenied},
      {EROFS, "X", FileFailure::AccessDenied},
      {EAGAIN, "X", FileFailure::SharingViolation},
      {ETXTBSY, "X", FileFailure::SharingViolation},
      {ELOOP, "X", FileFailure::AccessDenied},
      {EMFILE, "X", FileFailure::NotFound},
      {ENFILE, "X", FileFailure::NotFound},
      {ENAMETOOLONG, "X", FileFailure::NotFound},
  };
  for (const Mapping& m : mappings) {
    // The error number is passed in as a value, so conditions that are hard to bring about, such
    // as a full descriptor table, can be tested without causing them.
    EXPECT_EQ(open_failure_from_errno(m.error, m.name), m.failure)
        << "errno " << m.error << " for " << m.name;
  }
}

TEST(SongLines, SubscriptOutsideTheTableIsRefused) {
  SongLines lines;
  // The const reference selects the const form of slot, so both forms are checked for the same
  // limits.
  const SongLines& view = lines;
  // Valid subscripts are 0 to 315. The first two values are the nearest outside them, the others
  // the ends of the 16-bit range.
  for (std::int16_t index : {-1, 316, -32768, 32767}) {
    EXPECT_EQ(error_of([&] { lines.slot(index) = "X"; }), 9) << index;
    EXPECT_EQ(error_of([&] { (void)view.slot(index); }), 9) << index;
  }
  // The first and the last slot are both written before either is read, so a mix-up between them
  // would be seen.
  lines.slot(0) = "first";
  lines.slot(315) = "last";
  EXPECT_EQ(view.slot(0), "first");
  EXPECT_EQ(view.slot(315), "last");
}

TEST(SongLines, ClearAllEmptiesEverySlotAndKeepsTheTableUsable) {
  SongLines lines;
  lines.ClearAll();  // already empty: nothing changes
  for (std::int16_t i = 0; i < kSongLineSlots; ++i) EXPECT_EQ(lines.slot(i), "") << i;

  // 41 characters are more than the common libraries keep inside the string object itself, so the
  // slots own separate memory that ClearAll has to deal with.
  for (std::int16_t i = 0; i < kSongLineSlots; ++i) lines.slot(i) = std::string(40, 'a') + "x";
  lines.ClearAll();
  for (std::int16_t i = 0; i < kSongLineSlots; ++i) EXPECT_EQ(lines.slot(i), "") << i;

  // A cleared slot must still take a new text and give it back, so clearing may empty the slots
  // but not take them away.
  lines.slot(313) = "AIR";
  EXPECT_EQ(lines.slot(313), "AIR");
}

}  // namespace
}  // namespace picktune
