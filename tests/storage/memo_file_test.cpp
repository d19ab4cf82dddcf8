/*
 * Exercises the storing of memo texts in chains of 256-byte blocks, checking results both through
 * MemoFile and from the raw bytes on disk. BlockText, BlockNext and Chain decode the file by
 * themselves, so a mistake shared by writing and reading still shows. Blocks are numbered from 1
 * after a 6-byte header, a link of 0 ends a chain, and the long at offset 2 heads the chain of
 * free blocks. The damage tests patch a closed file, reopen it and expect an error or a halt that
 * leaves the bytes as they were.
 */
#include "storage/records/memo_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "temp_dir.h"

namespace storage {
namespace {

using testing::HaltThrown;
using testing::ReadAll;
using testing::TempDir;
using testing::ThrowOnHalt;

// BlockText undoes this word by hand, low byte 5A on even positions and high byte A5 on odd ones,
// so the two must change together.
constexpr uint16_t kWord = 0xA55A;

uint32_t LongAt(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// The text bytes of block b as on disk, unscrambled here by hand.
std::string BlockText(const std::string& file, uint32_t b) {
  // Block 2 starts at 6 + 256 = 262; its first four bytes are the link, which is not scrambled,
  // and its text runs from 266 for 252 bytes.
  std::string text = file.substr(6 + (b - 1) * 256 + 4, 252);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    text[i] = char(uint8_t(text[i]) ^ 0x5A);
    text[i + 1] = char(uint8_t(text[i + 1]) ^ 0xA5);
  }
  return text;
}
uint32_t BlockNext(const std::string& file, uint32_t b) { return LongAt(file, 6 + (b - 1) * 256); }
// The blocks of the chain from `first` by the links on disk; one more than
// the file holds when it loops.
std::vector<uint32_t> Chain(const std::string& file, uint32_t first) {
  const size_t blocks = file.size() < 6 ? 0 : (file.size() - 6) / 256;
  std::vector<uint32_t> chain;
  // A link past the last block ends the walk without being listed, just as 0 does.
  for (uint32_t b = first; b != 0 && b <= blocks && chain.size() <= blocks; b = BlockNext(file, b)) chain.push_back(b);
  return chain;
}

// text_chars must not exceed length. The blanks after the text are padding that does not count
// when blocks are worked out.
std::string Memo(size_t length, size_t text_chars, char c = 'x') {
  std::string m(length, ' ');
  for (size_t i = 0; i < text_chars; ++i) m[i] = static_cast<char>(c + i % 7);
  return m;
}

// A new memo file at `path` (scramble word kWord) holding what `fill`
// writes, closed.
template <typename Fill>
void WriteMemoFile(const std::string& path, Fill&& fill) {
  MemoFile m;
  MemoFile::Create(DefaultFileSystem(), path);
  // A failed ASSERT returns only from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_EQ(m.Open(DefaultFileSystem(), path, kWord), 0);
  fill(m);
  m.Close();
}

class MemoFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("T.MEM");
    MemoFile::Create(DefaultFileSystem(), path_);
    ASSERT_EQ(memo_.Open(DefaultFileSystem(), path_, kWord), 0);
  }
  // The memo read from the chain at `first` into a buffer of 800.
  std::string ReadBack(uint32_t first) {
    std::string back(800, '?');
    memo_.Read(first, &back);
    return back;
  }

  TempDir dir_;
  std::string path_;
  MemoFile memo_;
  ThrowOnHalt halts_;
};

TEST_F(MemoFileTest, CreateWritesSignatureAndEmptyFreeChain) {
  EXPECT_EQ(ReadAll(path_), std::string("\x4D\x33\0\0\0\0", 6));
}

TEST_F(MemoFileTest, BlocksPerTextLength) {
  struct Case {
    size_t chars;
    size_t blocks;
  };
  // 252 characters fill one block and the 253rd needs another; 505 take three, a file of 6 + 768 =
  // 774 bytes. A blank memo takes none and has the number 0.
  const Case cases[] = {{0, 0}, {1, 1}, {252, 1}, {253, 2}, {504, 2}, {505, 3}};
  for (const auto& c : cases) {
    TempDir d;
    MemoFile m;
    MemoFile::Create(DefaultFileSystem(), d.File("A.MEM"));
    ASSERT_EQ(m.Open(DefaultFileSystem(), d.File("A.MEM"), kWord), 0);
    std::string text = Memo(600, c.chars);
    uint32_t first = m.Write(text);
    std::string file = ReadAll(d.File("A.MEM"));
    EXPECT_EQ(file.size(), 6 + c.blocks * 256) << c.chars << " chars";
    EXPECT_EQ(first, c.blocks == 0 ? 0u : 1u) << c.chars << " chars";
    if (c.blocks == 0) continue;
    std::string stored;
    for (uint32_t b = 1; b <= c.blocks; ++b) {
      // The free chain is empty, so blocks are appended and each links to the next number.
      EXPECT_EQ(BlockNext(file, b), b < c.blocks ? b + 1 : 0) << c.chars << " chars, block " << b;
      stored += BlockText(file, b);
    }
    EXPECT_EQ(stored.substr(0, c.chars), text.substr(0, c.chars)) << c.chars << " chars";
    // The unused end of the last block holds zero bytes, 251 of them for 253 characters, which
    // Read turns back into blanks.
    EXPECT_EQ(stored.substr(c.chars), std::string(c.blocks * 252 - c.chars, '\0')) << c.chars << " chars";
    std::string back(600, '?');
    m.Read(first, &back);
    EXPECT_EQ(back, text) << c.chars << " chars";
  }
}

TEST_F(MemoFileTest, ReadStopsAtTheMemoLengthAndBlanksTheRest) {
  uint32_t first = memo_.Write(Memo(600, 300));
  std::string short_buffer(210, '?');
  memo_.Read(first, &short_buffer);
  EXPECT_EQ(short_buffer, Memo(600, 300).substr(0, 210));
  std::string blank(210, '?');
  memo_.Read(0, &blank);
  EXPECT_EQ(blank, std::string(210, ' '));
}

TEST_F(MemoFileTest, ShorterRewriteKeepsFirstBlocksAndNextMemoReusesTheFreedOnes) {
  uint32_t first = memo_.Write(Memo(800, 700, 'a'));  // blocks 1, 2, 3
  ASSERT_EQ(first, 1u);
  // 700 characters take three blocks and 100 take one, so block 1 stays and the other two go to
  // the free chain.
  uint32_t again = memo_.Rewrite(first, Memo(800, 100, 'b'));
  EXPECT_EQ(again, 1u);
  EXPECT_EQ(memo_.free_head(), 3u);  // 2 freed first, then 3 at the head
  std::string file = ReadAll(path_);
  EXPECT_EQ(Chain(file, 1), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Chain(file, 3), (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(LongAt(file, 2), 3u);

  uint32_t other = memo_.Write(Memo(800, 400, 'c'));  // two blocks: 3 then 2
  EXPECT_EQ(other, 3u);
  EXPECT_EQ(memo_.free_head(), 0u);
  EXPECT_EQ(memo_.blocks(), 3u);  // the file did not grow
  file = ReadAll(path_);
  EXPECT_EQ(Chain(file, 3), (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(ReadBack(other), Memo(800, 400, 'c'));
  EXPECT_EQ(ReadBack(again), Memo(800, 100, 'b'));
}

TEST_F(MemoFileTest, LongerRewriteKeepsItsChainAndAddsBlocks) {
  uint32_t a = memo_.Write(Memo(800, 10, 'a'));  // block 1
  uint32_t b = memo_.Write(Memo(800, 10, 'b'));  // block 2
  // 600 characters need three blocks. Block 2 belongs to the other memo and nothing is free, so
  // the chain grows at the end of the file with 3 and 4.
  uint32_t a2 = memo_.Rewrite(a, Memo(800, 600, 'c'));
  EXPECT_EQ(a2, 1u);
  std::string file = ReadAll(path_);
  EXPECT_EQ(Chain(file, 1), (std::vector<uint32_t>{1, 3, 4}));
  EXPECT_EQ(ReadBack(b), Memo(800, 10, 'b'));
  EXPECT_EQ(ReadBack(a2), Memo(800, 600, 'c'));
}

TEST_F(MemoFileTest, BlankRewriteAndFreeEmptyTheChain) {
  uint32_t a = memo_.Write(Memo(800, 300));
  // A blank text frees the whole chain and gives 0, so the number held before must be replaced by
  // the result.
  EXPECT_EQ(memo_.Rewrite(a, std::string(800, ' ')), 0u);
  EXPECT_EQ(memo_.free_head(), 2u);  // 1 then 2 pushed: order reversed
  std::string file = ReadAll(path_);
  EXPECT_EQ(Chain(file, 2), (std::vector<uint32_t>{2, 1}));
}

struct DamageCase {
  const char* name;
  size_t offset;
  std::string bytes;
  bool at_open;  // found by Open (error 60) rather than by a later call (halt 60)
};

TEST(MemoFileDamage, BadBytesGiveError60NeverALoop) {
  // Offset 6 + 256 is the link of block 2, which is made to name itself or block 64 of a
  // three-block file. Open accepts both of these and only a later walk along the chain meets them.
  const DamageCase cases[] = {
      {"signature", 0, "XX", true},
      {"free head past the end", 2, std::string("\x09\0\0\0", 4), true},
      {"chain loops on itself", 6 + 256, std::string("\x02\0\0\0", 4), false},
      {"chain points past the end", 6 + 256, std::string("\x40\0\0\0", 4), false},
  };
  for (const auto& c : cases) {
    TempDir d;
    ThrowOnHalt halts;
    const std::string path = d.File("D.MEM");
    ASSERT_NO_FATAL_FAILURE(WriteMemoFile(path, [](MemoFile& m) {
      m.Write(Memo(800, 10));   // block 1
      m.Write(Memo(800, 300));  // blocks 2, 3
    }));
    testing::PatchBytes(path, c.offset, c.bytes);
    MemoFile m;
    int rc = m.Open(DefaultFileSystem(), path, kWord);
    if (c.at_open) {
      EXPECT_EQ(rc, runtime::kInvalidMemoFile) << c.name;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.name;
    std::string good(800, ' ');
    m.Read(1, &good);  // the undamaged memo stays readable
    EXPECT_EQ(good, Memo(800, 10)) << c.name;
    // Free must check the whole chain before it changes a link; the comparison afterwards shows
    // any block freed on the way.
    std::string before = testing::ReadAll(path);
    try {
      m.Free(2);
      ADD_FAILURE() << c.name << ": no halt";
    } catch (const HaltThrown& h) {
      EXPECT_EQ(h.halt.error_code, runtime::kInvalidMemoFile) << c.name;
      EXPECT_EQ(h.halt.place, path) << c.name;
    }
    EXPECT_EQ(testing::ReadAll(path), before) << c.name << ": nothing may be written";
  }
}

// A free block whose next-block long names itself, or a block beyond the
// file, would become the free head while its text is in use: the write
// that takes it stops before anything is written, and the memo stored
// before stays readable.
TEST(MemoFileDamage, FreeChainThatLoopsOrLeavesTheFileStopsTheWriteThatTakesIt) {
  struct Case {
    const char* name;
    std::string next;
  };
  const Case cases[] = {
      {"free block names itself", std::string("\x02\0\0\0", 4)},
      {"free block names a block beyond the file", std::string("\x40\0\0\0", 4)},
  };
  for (const auto& c : cases) {
    TempDir d;
    ThrowOnHalt halts;
    const std::string path = d.File("F.MEM");
    ASSERT_NO_FATAL_FAILURE(WriteMemoFile(path, [](MemoFile& m) {
      m.Write(Memo(800, 10));       // block 1
      m.Write(Memo(800, 20, 'a'));  // block 2
      m.Free(2);                    // free chain: 2
    }));
    testing::PatchBytes(path, 6 + 256, c.next);
    MemoFile m;
    // Open succeeds because the head, 2, is a block of the file; only the link inside that block
    // is bad.
    ASSERT_EQ(m.Open(DefaultFileSystem(), path, kWord), 0) << c.name;
    const std::string before = ReadAll(path);
    try {
      m.Write(Memo(800, 30, 'k'));
      ADD_FAILURE() << c.name << ": no halt";
    } catch (const HaltThrown& h) {
      EXPECT_EQ(h.halt.error_code, runtime::kInvalidMemoFile) << c.name;
    }
    EXPECT_EQ(ReadAll(path), before) << c.name << ": nothing may be written";
    std::string first(800, ' ');
    m.Read(1, &first);
    EXPECT_EQ(first, Memo(800, 10)) << c.name;
  }
}

TEST(MemoFileDamage, TruncatedHeaderOrMissingFile) {
  TempDir d;
  // The signature is right but three bytes are too few for the 6-byte header.
  testing::WriteAll(d.File("S.MEM"), std::string("\x4D\x33\0", 3));
  MemoFile m;
  EXPECT_EQ(m.Open(DefaultFileSystem(), d.File("S.MEM"), kWord), runtime::kInvalidMemoFile);
  EXPECT_EQ(m.Open(DefaultFileSystem(), d.File("NONE.MEM"), kWord), runtime::kFileNotFound);
}

}  // namespace
}  // namespace storage
