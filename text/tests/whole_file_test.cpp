// Whole files under a cap: every byte of a file within it, and a refusal
// that says why for one past it, one that never ends, or one that cannot be
// opened or read.
#include "text/whole_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using zel::text::readWholeFile;
using zel::text::readWholeStream;
using zel::text::WholeFile;

// A file of the test's own, removed at the end.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& bytes) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = (std::filesystem::temp_directory_path() / (std::string("zel-whole-file-") + test->name())).string();
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Bytes that text mode or a string function would bend: NUL, Ctrl-Z,
// carriage returns, bytes above 0x7f.
std::string awkwardBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 26) % 256);
  return bytes;
}

TEST(WholeFile, GivesEveryByteUpToTheCapAndRefusesTheOneByteBeyond) {
  const struct {
    const char* name;
    std::size_t size;
    std::size_t largest;
    bool taken;
  } cases[] = {
      {"Empty", 0, 0, true},
      {"EmptyUnderACap", 0, 16, true},
      {"OneByteUnderACapOfZero", 1, 0, false},
      {"ExactlyTheCap", 100, 100, true},
      {"OneByteOverTheCap", 101, 100, false},
      // Across several of the reader's chunks.
      {"ManyChunksUnderTheCap", 300000, 300001, true},
      {"ManyChunksExactlyTheCap", 300000, 300000, true},
      {"ManyChunksOneByteOver", 300001, 300000, false},
  };
  for (const auto& c : cases) {
    const std::string bytes = awkwardBytes(c.size);
    const ScratchFile file(bytes);
    const WholeFile read = readWholeFile(file.path(), c.largest);
    EXPECT_EQ(static_cast<bool>(read), c.taken) << c.name << ": " << read.reason;
    if (c.taken) {
      EXPECT_EQ(read.bytes, bytes) << c.name;
    } else {
      EXPECT_EQ(read.failure, WholeFile::Failure::TooLarge) << c.name;
      EXPECT_EQ(read.reason, "larger than " + std::to_string(c.largest) + " bytes") << c.name;
      EXPECT_TRUE(read.bytes.empty()) << c.name;
    }
  }
}

TEST(WholeFile, SaysWhyAFileCannotBeOpenedOrRead) {
  const std::string missing = (std::filesystem::temp_directory_path() / "zel-whole-file-none" / "x").string();
  const WholeFile absent = readWholeFile(missing, 100);
  EXPECT_EQ(absent.failure, WholeFile::Failure::CannotOpen);
  EXPECT_EQ(absent.reason, "No such file or directory");
  // A folder: opened and unreadable on POSIX, not opened on Windows.
  const WholeFile folder = readWholeFile(std::filesystem::temp_directory_path().string(), 100);
  EXPECT_FALSE(folder);
  EXPECT_NE(folder.failure, WholeFile::Failure::TooLarge);
  EXPECT_FALSE(folder.reason.empty());
}

TEST(WholeFile, AStreamIsReadFromWhereItStandsAndLeftOpen) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  const std::string bytes = awkwardBytes(70000);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
  ASSERT_EQ(std::fseek(stream, 5, SEEK_SET), 0);
  const WholeFile rest = readWholeStream(stream, bytes.size());
  EXPECT_TRUE(rest) << rest.reason;
  EXPECT_EQ(rest.bytes, bytes.substr(5));
  // Still open: it can be read again from the start.
  ASSERT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
  const WholeFile tooMuch = readWholeStream(stream, bytes.size() - 1);
  EXPECT_EQ(tooMuch.failure, WholeFile::Failure::TooLarge);
  std::fclose(stream);
}

TEST(WholeFile, AFileThatNeverEndsIsRefusedAtTheCap) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  const WholeFile endless = readWholeFile("/dev/zero", 1u << 20);
  EXPECT_EQ(endless.failure, WholeFile::Failure::TooLarge);
  EXPECT_EQ(endless.reason, "larger than 1048576 bytes");
}

}  // namespace
