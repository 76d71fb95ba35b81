#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error_codes.h"

// Only the file layer itself is used here, so the same test runs on Linux and on Windows.

namespace palisade {
namespace {

// A fresh folder of the test's own, removed with everything in it at the end.
class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_root = std::filesystem::temp_directory_path().string() + "/palisade-file-" + std::to_string(stamp);
    ASSERT_EQ(MakeFolder(m_root), kErrorSuccess);
  }
  void TearDown() override { RemoveTree(m_root); }

  [[nodiscard]] std::string File(const std::string& name) const { return m_root + "/" + name; }

  static std::int32_t Write(const std::string& path, const std::string& bytes) {
    FileHandle file;
    if (std::int32_t rc = OpenFile(path, {.access = FileAccess::kWrite, .create = true, .truncate = true}, file);
        rc != kErrorSuccess) {
      return rc;
    }
    if (std::int32_t rc = WriteAll(file.Get(), bytes.data(), bytes.size()); rc != kErrorSuccess) return rc;
    return file.Close();
  }

  static std::string Read(const std::string& path) {
    FileHandle file;
    if (OpenForReading(path, file) != kErrorSuccess) return "<cannot open>";
    std::string bytes(1024, '\0');
    std::size_t got = 0;
    if (ReadFullyAt(file.Get(), bytes.data(), bytes.size(), 0, got) != kErrorSuccess) return "<cannot read>";
    bytes.resize(got);
    return bytes;
  }

  std::string m_root;
};

// Bytes go to disk as they are: no line end is translated and no Ctrl-Z ends a file early.
TEST_F(FileLayerTest, BytesWrittenAreTheBytesReadBack) {
  const std::string cases[] = {"a\nb", "a\r\nb\r\n", "\n\n\r\r", std::string("x\x1ay\0z", 5), ""};
  int n = 0;
  for (const std::string& bytes : cases) {
    const std::string path = File("bytes" + std::to_string(n++));
    ASSERT_EQ(Write(path, bytes), kErrorSuccess);
    FileInfo info;
    ASSERT_EQ(StatFollow(path, info), kErrorSuccess);
    EXPECT_EQ(info.size, bytes.size()) << path;
    EXPECT_EQ(Read(path), bytes) << path;
  }
}

// A file larger than 4 GiB (sparse where the file system allows) keeps its size and its offsets.
TEST_F(FileLayerTest, SizesAndOffsetsPast4GiBAre64Bit) {
  constexpr std::uint64_t kSize = 5ull << 30;
  const std::string path = File("big.img");
  FileHandle file;
  ASSERT_EQ(CreateNewFile(path, file), kErrorSuccess);
  ASSERT_EQ(SetFileSize(file.Get(), kSize - 4), kErrorSuccess);
  ASSERT_EQ(WriteAllAt(file.Get(), "TAIL", 4, kSize - 4), kErrorSuccess);
  std::uint64_t size = 0;
  ASSERT_EQ(FileSize(file.Get(), size), kErrorSuccess);
  EXPECT_EQ(size, kSize);
  FileInfo info;
  ASSERT_EQ(StatFollow(path, info), kErrorSuccess);
  EXPECT_EQ(info.size, kSize);
  char tail[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(ReadFullyAt(file.Get(), tail, sizeof tail, kSize - 4, got), kErrorSuccess);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(tail, got), "TAIL");
  ASSERT_EQ(ReadAt(file.Get(), tail, sizeof tail, kSize, got), kErrorSuccess);
  EXPECT_EQ(got, 0u);  // the end, not an error
  ASSERT_EQ(ReadFullyAt(file.Get(), tail, 4, (4ull << 30) + 1, got), kErrorSuccess);
  EXPECT_EQ(std::string(tail, got), std::string(4, '\0'));
}

// Two spellings of one file are the same file; two files with the same bytes are not.
TEST_F(FileLayerTest, IdentityTellsOneFileFromAnother) {
  ASSERT_EQ(MakeFolder(File("dir")), kErrorSuccess);
  ASSERT_EQ(Write(File("dir/a"), "same"), kErrorSuccess);
  ASSERT_EQ(Write(File("dir/b"), "same"), kErrorSuccess);
  struct Case {
    std::string first, second;
    bool same;
  };
  const Case cases[] = {
      {File("dir/a"), File("dir/./a"), true},
      {File("dir/a"), File("dir//a"), true},
      {File("dir/a"), File("dir/../dir/a"), true},
      {File("dir/a"), File("dir/b"), false},
      {File("dir"), File("dir/a"), false},
  };
  for (const Case& c : cases) {
    FileInfo first, second;
    ASSERT_EQ(StatFollow(c.first, first), kErrorSuccess) << c.first;
    ASSERT_EQ(StatFollow(c.second, second), kErrorSuccess) << c.second;
    EXPECT_NE(first.id.file, 0u) << c.first;
    EXPECT_EQ(first.id == second.id, c.same) << c.first << " / " << c.second;
  }
  // An open handle names the file its path names.
  FileHandle open;
  ASSERT_EQ(OpenForReading(File("dir/a"), open), kErrorSuccess);
  FileInfo byHandle, byPath;
  ASSERT_EQ(StatHandle(open.Get(), byHandle), kErrorSuccess);
  ASSERT_EQ(StatFollow(File("dir/a"), byPath), kErrorSuccess);
  EXPECT_EQ(byHandle.id, byPath.id);
}

// What stands at a name, asked with and without a trailing separator.
TEST_F(FileLayerTest, StatTellsKindsAndMissingNames) {
  ASSERT_EQ(MakeFolder(File("folder")), kErrorSuccess);
  ASSERT_EQ(Write(File("file"), "x"), kErrorSuccess);
  struct Case {
    std::string path;
    std::int32_t code;
    FileKind kind;
  };
  const Case cases[] = {
      {File("folder"), kErrorSuccess, FileKind::kFolder},
      {File("folder/"), kErrorSuccess, FileKind::kFolder},
      {File("file"), kErrorSuccess, FileKind::kRegular},
      {File("missing"), kErrorFileNotFound, FileKind::kOther},
      {File("missing/below"), kErrorFileNotFound, FileKind::kOther},
  };
  for (const Case& c : cases) {
    FileInfo info;
    EXPECT_EQ(StatNoFollow(c.path, info), c.code) << c.path;
    if (c.code == kErrorSuccess) {
      EXPECT_EQ(info.kind, c.kind) << c.path;
    }
    EXPECT_EQ(PathExists(c.path), c.code == kErrorSuccess) << c.path;
  }
  std::vector<std::string> names;
  ASSERT_EQ(ListFolder(m_root, names), kErrorSuccess);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "folder"}));
}

// Saved state is replaced in one rename, also while a reader holds the old file open; a file in
// use can be removed, and its reader keeps reading.
TEST_F(FileLayerTest, ReplaceAndRemoveWorkOnFilesInUse) {
  ASSERT_EQ(Write(File("config"), "old"), kErrorSuccess);
  ASSERT_EQ(Write(File("config.tmp"), "new"), kErrorSuccess);
  FileHandle reader;
  ASSERT_EQ(OpenForReading(File("config"), reader), kErrorSuccess);
  EXPECT_EQ(RenameReplacing(File("config.tmp"), File("config")), kErrorSuccess);
  EXPECT_EQ(Read(File("config")), "new");
  EXPECT_FALSE(PathExists(File("config.tmp")));

  FileHandle open;
  ASSERT_EQ(OpenForReading(File("config"), open), kErrorSuccess);
  EXPECT_EQ(RemoveFile(File("config")), kErrorSuccess);
  EXPECT_FALSE(PathExists(File("config")));
  char bytes[3] = {};
  std::size_t got = 0;
  ASSERT_EQ(ReadFullyAt(open.Get(), bytes, sizeof bytes, 0, got), kErrorSuccess);
  EXPECT_EQ(std::string(bytes, got), "new");
  EXPECT_EQ(RemoveFile(File("config")), kErrorFileNotFound);
}

// A new file never takes a name that is in use; an exclusive lock is held against every other
// handle until its own closes.
TEST_F(FileLayerTest, CreateNewAndLockAreExclusive) {
  FileHandle first;
  ASSERT_EQ(CreateNewFile(File("lock"), first), kErrorSuccess);
  FileHandle again;
  EXPECT_EQ(CreateNewFile(File("lock"), again), kErrorFileExists);
  EXPECT_FALSE(again.Valid());

  const OpenOptions lockFile{.access = FileAccess::kReadWrite, .create = true};
  FileHandle second;
  ASSERT_EQ(OpenFile(File("lock"), lockFile, second), kErrorSuccess);
  ASSERT_EQ(LockExclusive(first.Get(), false), kErrorSuccess);
  EXPECT_EQ(LockExclusive(second.Get(), false), kErrorBusy);
  // The lock keeps nobody from the file's bytes.
  EXPECT_EQ(WriteAllAt(second.Get(), "ok", 2, 0), kErrorSuccess);
  ASSERT_EQ(first.Close(), kErrorSuccess);
  EXPECT_EQ(LockExclusive(second.Get(), false), kErrorSuccess);
}

// The walk through open folders: folders made on the way, files made new in them, their times set
// by name, and names that would leave the folder refused.
TEST_F(FileLayerTest, FolderWalkMakesFoldersAndNewFiles) {
  FolderHandle root;
  ASSERT_EQ(OpenFolder(m_root, root), kErrorSuccess);
  FolderHandle sub;
  EXPECT_EQ(OpenFolderIn(root, "sub", false, 0777, sub), kErrorFileNotFound);
  ASSERT_EQ(OpenFolderIn(root, "sub", true, 0777, sub), kErrorSuccess);
  FileHandle file;
  ASSERT_EQ(CreateNewFileIn(sub, "a.jpg", 0666, file), kErrorSuccess);
  ASSERT_EQ(WriteAll(file.Get(), "jpg", 3), kErrorSuccess);
  ASSERT_EQ(file.Close(), kErrorSuccess);
  EXPECT_EQ(CreateNewFileIn(sub, "a.jpg", 0666, file), kErrorFileExists);
  FolderHandle notFolder;
  EXPECT_EQ(OpenFolderIn(sub, "a.jpg", true, 0777, notFolder), kErrorAlreadyExists);
  for (const std::string name : {"../escape", "..", ".", ""}) {
    FileHandle outside;
    EXPECT_EQ(CreateNewFileIn(sub, name, 0666, outside), kErrorInvalidName) << name;
    EXPECT_EQ(OpenFolderIn(sub, name, true, 0777, notFolder), kErrorInvalidName) << name;
  }
  EXPECT_FALSE(PathExists(File("escape")));

  const FileTimes times{{1000000000, 0}, {1200000000, 500000000}};
  ASSERT_EQ(SetFileTimesIn(sub, "a.jpg", times), kErrorSuccess);
  FileInfo info;
  ASSERT_EQ(StatIn(sub, "a.jpg", info), kErrorSuccess);
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.size, 3u);
  EXPECT_EQ(info.modified.seconds, 1200000000);
  EXPECT_EQ(info.modified.nanoseconds, 500000000u);
  EXPECT_EQ(Read(File("sub/a.jpg")), "jpg");
  std::vector<std::string> names;
  ASSERT_EQ(ListFolderIn(sub, names), kErrorSuccess);
  EXPECT_EQ(names, std::vector<std::string>{"a.jpg"});

  EXPECT_EQ(RemoveIn(sub, "a.jpg", false), kErrorSuccess);
  EXPECT_EQ(StatIn(sub, "a.jpg", info), kErrorFileNotFound);
  sub.Reset();
  EXPECT_EQ(RemoveIn(root, "sub", true), kErrorSuccess);
}

}  // namespace
}  // namespace palisade
