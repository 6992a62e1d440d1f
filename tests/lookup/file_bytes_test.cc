// The engine's one file reader: regular files only, bounded, never blocking.
#include "lookup/file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace morvellin {
namespace {

TEST(FileBytesTest, ReadsRegularFilesWithinTheBound) {
  testing::TempFolder folder;
  const std::string file = folder.WriteFile("names.txt", std::string("a\0b", 3));
  const std::string link = folder / "link";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  for (const std::string& path : {file, link}) {
    Bytes bytes = "old";
    std::string err;
    EXPECT_TRUE(ReadFileBytes(path, 3, &bytes, &err)) << err;
    EXPECT_EQ(bytes, std::string("a\0b", 3));
  }
}

TEST(FileBytesTest, RefusesWhatIsNotARegularFileOrTooLarge) {
  testing::TempFolder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifo_link = folder / "fifo-link";
  ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);
  const std::string big = folder.WriteFile("big.txt", std::string(70000, 'x'));
  struct Case {
    std::string path;
    size_t max_bytes;
    std::string message;
  } cases[] = {
      // A FIFO without a writer would block an open for reading.
      {fifo, 100, "not a regular file"},
      {fifo_link, 100, "not a regular file"},
      {folder.path().string(), 100, "not a regular file"},
      {"/dev/null", 100, "not a regular file"},
      {folder / "missing", 100, "No such file or directory"},
      {big, 69999, "larger than 69999 bytes"},
  };
  for (const Case& c : cases) {
    Bytes bytes = "unchanged";
    std::string err;
    EXPECT_FALSE(ReadFileBytes(c.path, c.max_bytes, &bytes, &err)) << c.path;
    EXPECT_EQ(err, "cannot read " + c.path + ": " + c.message);
    EXPECT_EQ(bytes, "unchanged");
  }
}

TEST(FileBytesTest, DescriptorReadsStopAtTheBound) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "12345", 5), 5);
  close(ends[1]);
  Bytes bytes;
  std::string err;
  EXPECT_FALSE(ReadDescriptor(ends[0], "standard input", 4, &bytes, &err));
  EXPECT_EQ(err, "standard input: larger than 4 bytes");
  close(ends[0]);
}

}  // namespace
}  // namespace morvellin
