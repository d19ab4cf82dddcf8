// The file layer reads a file through a mapping of it: what a read gives
// must be what the file holds, whatever was done to it since the mapping
// was made, through the same file, another descriptor or a direct write,
// and a page that is gone must read short, never end the program.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/file/file_layer.h"
#include "temp_dir.h"

namespace storage {
namespace {

using testing::TempDir;

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i * 7);
  return b;
}

// What a read of `n` bytes at `offset` gives: the bytes, as many as came.
std::vector<uint8_t> Read(File& f, uint64_t offset, size_t n) {
  std::vector<uint8_t> out(n, 0xEE);
  size_t got = 0;
  EXPECT_TRUE(f.ReadAt(offset, out, &got).ok());
  out.resize(got);
  return out;
}

std::unique_ptr<File> OpenOrFail(const std::string& path, OpenKind kind) {
  std::unique_ptr<File> f;
  EXPECT_TRUE(DefaultFileSystem().Open(path, kind, false, &f).ok()) << path;
  return f;
}

// Mapped reads for the files a test opens while it lives.
class MappedReadsOn {
 public:
  MappedReadsOn() : was_(MappedReads()) { SetMappedReads(true); }
  ~MappedReadsOn() { SetMappedReads(was_); }

 private:
  bool was_;
};

TEST(MappedReads, AReadGivesWhatTheFileHoldsAfterEveryKindOfChange) {
  const MappedReadsOn mapped;
  TempDir dir;
  const std::string path = dir.File("DATA.DAT");
  constexpr size_t kPage = 4096;
  const std::vector<uint8_t> initial = Bytes(3 * kPage, 1);
  std::unique_ptr<File> f = OpenOrFail(path, OpenKind::kCreate);
  ASSERT_TRUE(f->WriteAt(0, initial).ok());
  std::unique_ptr<File> other = OpenOrFail(path, OpenKind::kExisting);
  ASSERT_EQ(Read(*f, 100, 50), std::vector<uint8_t>(initial.begin() + 100, initial.begin() + 150));

  struct Step {
    const char* what;
    void (*change)(File& f, File& other);
    uint64_t offset;
    size_t size;
    std::vector<uint8_t> want;
  };
  const std::vector<uint8_t> five = Bytes(5, 200);
  const Step steps[] = {
      {"a write through the same file", [](File& f, File&) { ASSERT_TRUE(f.WriteAt(10, Bytes(5, 200)).ok()); }, 10, 5,
       five},
      {"a write through another descriptor",
       [](File&, File& o) { ASSERT_TRUE(o.WriteAt(kPage + 1, Bytes(5, 90)).ok()); }, kPage + 1, 5, Bytes(5, 90)},
      {"the file grown past the mapping", [](File& f, File&) { ASSERT_TRUE(f.WriteAt(5 * kPage, Bytes(8, 33)).ok()); },
       5 * kPage, 8, Bytes(8, 33)},
      {"a gap the growth left", [](File&, File&) {}, 4 * kPage, 4, std::vector<uint8_t>(4, 0)},
      {"cut shorter through another descriptor: the lost part reads as nothing",
       [](File&, File& o) { ASSERT_TRUE(o.Truncate(kPage).ok()); }, 2 * kPage, 16, {}},
      {"and the part kept reads up to the new end", [](File&, File&) {}, kPage - 4, 8,
       {initial[kPage - 4], initial[kPage - 3], initial[kPage - 2], initial[kPage - 1]}},
      {"cut shorter through the same file", [](File& f, File&) { ASSERT_TRUE(f.Truncate(16).ok()); }, 8, 16,
       {initial[8], initial[9], 200, 207, 214, 221, 228, initial[15]}},
      {"a direct write of whole pages", [](File& f, File&) { ASSERT_TRUE(f.WriteThrough(0, Bytes(kPage, 60)).ok()); },
       kPage - 3, 3, {Bytes(kPage, 60)[kPage - 3], Bytes(kPage, 60)[kPage - 2], Bytes(kPage, 60)[kPage - 1]}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(*f, *other);
    EXPECT_EQ(Read(*f, step.offset, step.size), step.want);
    EXPECT_EQ(Read(*other, step.offset, step.size), step.want);
  }
}

}  // namespace
}  // namespace storage
