#include "storage/records/memo_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/little_endian.h"
#include "storage/file/checked_io.h"
#include "storage/file/scramble.h"
#include "storage/file/sync_policy.h"

namespace storage {

namespace le = runtime::le;

void MemoFile::Create(FileSystem& fs, const std::string& path) {
  std::unique_ptr<File> file;
  IoStatus st = fs.Open(path, OpenKind::kCreateNew, true, &file);
  if (!st.ok()) HaltForCreate(path, st);
  std::array<uint8_t, kMemoHeaderSize> header{};
  le::PutWord(header, 0, kMemoSignature);
  WriteOrHalt(*file, 0, header);
  SyncOrHalt(*file);
}

int MemoFile::Open(FileSystem& fs, const std::string& path, std::optional<uint16_t> scramble) {
  Close();
  std::unique_ptr<File> file;
  IoStatus st = fs.Open(path, OpenKind::kExisting, true, &file);
  if (!st.ok()) return st.dos_error == kDosSharingViolation ? runtime::kSharingViolation : st.dos_error;
  std::array<uint8_t, kMemoHeaderSize> header{};
  size_t got = ReadOrHalt(*file, 0, header, runtime::kInvalidMemoFile);
  if (got < header.size() || le::Word(header, 0) != kMemoSignature) return runtime::kInvalidMemoFile;
  uint64_t size = SizeOrHalt(*file, runtime::kInvalidMemoFile);
  uint64_t blocks = (size - kMemoHeaderSize) / kMemoBlockSize;
  if (blocks > UINT32_MAX) return runtime::kInvalidMemoFile;
  uint32_t free_head = le::Long(header, 2);
  if (free_head > blocks) return runtime::kInvalidMemoFile;
  file_ = std::move(file);
  path_ = path;
  scramble_ = scramble;
  free_head_ = free_head;
  blocks_ = static_cast<uint32_t>(blocks);
  return 0;
}

void MemoFile::Close() {
  if (file_ != nullptr) {
    if (SyncPending(*file_)) SyncOrHalt(*file_);
    ForgetDeferred(*file_);
  }
  file_.reset();
  cache_.GiveBack();
}

void MemoFile::Damaged(const char* what) const { runtime::Halt(runtime::kInvalidMemoFile, path_, 0, what); }

size_t MemoFile::TextLength(std::string_view memo) {
  size_t n = memo.size();
  while (n > 0 && memo[n - 1] == ' ') --n;
  return n;
}

void MemoFile::Read(uint32_t first, std::string* memo, bool keep) {
  std::fill(memo->begin(), memo->end(), ' ');
  std::array<uint8_t, kMemoBlockSize> block;
  size_t pos = 0;
  // The memo length bounds the walk: a chain that loops ends with the text.
  for (uint32_t b = first; b != 0 && pos < memo->size();) {
    if (b > blocks_) Damaged("memo block beyond the end of the file");
    if (const uint8_t* held = cache_.Find(b)) {
      std::copy_n(held, kMemoBlockSize, block.begin());
    } else {
      if (ReadOrHalt(*file_, MemoBlockOffset(b), block, runtime::kInvalidMemoFile) < block.size()) {
        Damaged("memo block cannot be read in full");
      }
      if (keep) cache_.Put(b, block);
    }
    std::span<uint8_t> text(block.data() + 4, kMemoTextPerBlock);
    if (scramble_) Scramble(text, *scramble_);
    size_t end = text.size();
    while (end > 0 && text[end - 1] == 0) --end;
    // The text up to its trailing zeros; the blanks of the fill stay after it.
    const size_t take = std::min(kMemoTextPerBlock, memo->size() - pos);
    std::memcpy(memo->data() + pos, text.data(), std::min(end, take));
    pos += take;
    b = le::Long(block, 0);
  }
}

std::vector<uint32_t> MemoFile::Chain(uint32_t first) {
  std::vector<uint32_t> chain;
  std::array<uint8_t, 4> next;
  for (uint32_t b = first; b != 0;) {
    if (b > blocks_) Damaged("memo chain points beyond the end of the file");
    if (chain.size() >= blocks_) Damaged("memo chain loops");
    chain.push_back(b);
    if (ReadOrHalt(*file_, MemoBlockOffset(b), next, runtime::kInvalidMemoFile) < next.size()) {
      Damaged("memo block cannot be read in full");
    }
    b = le::Long(next, 0);
  }
  return chain;
}

std::vector<uint32_t> MemoFile::Allocate(size_t count, std::vector<uint32_t> blocks) {
  // `blocks` holds the blocks the memo keeps; `count` more are added.
  bool took_free = false;
  std::array<uint8_t, 4> next;
  uint32_t appended = blocks_;
  for (size_t i = 0; i < count; ++i) {
    if (free_head_ != 0) {
      uint32_t b = free_head_;
      if (b > blocks_) Damaged("free chain points beyond the end of the file");
      if (std::find(blocks.begin(), blocks.end(), b) != blocks.end()) Damaged("free chain loops");
      if (ReadOrHalt(*file_, MemoBlockOffset(b), next, runtime::kInvalidMemoFile) < next.size()) {
        Damaged("memo block cannot be read in full");
      }
      free_head_ = le::Long(next, 0);
      took_free = true;
      blocks.push_back(b);
      // The new head goes into the header: one that leaves the file or
      // names a block of this memo would hand that block out again.
      if (free_head_ > blocks_) Damaged("free chain points beyond the end of the file");
      if (std::find(blocks.begin(), blocks.end(), free_head_) != blocks.end()) Damaged("free chain loops");
    } else {
      blocks.push_back(++appended);
    }
  }
  // The new free head goes to disk before the blocks are overwritten: a
  // crash in between leaves unused blocks, never a free chain through a
  // live memo.
  if (took_free) WriteHeader();
  return blocks;
}

size_t MemoFile::BlocksFor(std::string_view memo) {
  return (TextLength(memo) + kMemoTextPerBlock - 1) / kMemoTextPerBlock;
}

void MemoFile::EncodeBlock(uint32_t next, std::string_view text, size_t i, std::optional<uint16_t> scramble,
                           std::span<uint8_t> block) {
  std::fill(block.begin(), block.end(), 0);
  le::PutLong(block, 0, next);
  const size_t from = i * kMemoTextPerBlock;
  const size_t take = std::min(kMemoTextPerBlock, text.size() - from);
  std::memcpy(block.data() + 4, text.data() + from, take);
  if (scramble) Scramble(block.subspan(4, kMemoTextPerBlock), *scramble);
}

void MemoFile::WriteBlocks(const std::vector<uint32_t>& blocks, std::string_view text) {
  std::array<uint8_t, kMemoBlockSize> block;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EncodeBlock(i + 1 < blocks.size() ? blocks[i + 1] : 0, text, i, scramble_, block);
    WriteOrHalt(*file_, MemoBlockOffset(blocks[i]), block);
    cache_.Put(blocks[i], block);
    blocks_ = std::max(blocks_, blocks[i]);
  }
}

void MemoFile::WriteHeader() {
  std::array<uint8_t, kMemoHeaderSize> header{};
  le::PutWord(header, 0, kMemoSignature);
  le::PutLong(header, 2, free_head_);
  WriteOrHalt(*file_, 0, header);
}

uint32_t MemoFile::Write(std::string_view memo) {
  std::string_view text = memo.substr(0, TextLength(memo));
  if (text.empty()) return 0;
  size_t count = (text.size() + kMemoTextPerBlock - 1) / kMemoTextPerBlock;
  std::vector<uint32_t> blocks = Allocate(count, {});
  WriteBlocks(blocks, text);
  return blocks.front();
}

uint32_t MemoFile::Rewrite(uint32_t first, std::string_view memo) {
  std::vector<uint32_t> old = Chain(first);
  std::string_view text = memo.substr(0, TextLength(memo));
  size_t count = (text.size() + kMemoTextPerBlock - 1) / kMemoTextPerBlock;
  if (count == 0) {
    Free(first);
    return 0;
  }
  std::vector<uint32_t> keep(old.begin(), old.begin() + std::min(count, old.size()));
  std::vector<uint32_t> blocks = Allocate(count - keep.size(), keep);
  WriteBlocks(blocks, text);
  if (old.size() > count) Free(old[count]);
  return blocks.front();
}

void MemoFile::Free(uint32_t first) {
  if (first == 0) return;
  std::vector<uint32_t> chain = Chain(first);
  std::array<uint8_t, 4> next;
  for (uint32_t b : chain) {
    le::PutLong(next, 0, free_head_);
    WriteOrHalt(*file_, MemoBlockOffset(b), next);
    cache_.Update(b, 0, next);
    free_head_ = b;
  }
  WriteHeader();
}

}  // namespace storage
