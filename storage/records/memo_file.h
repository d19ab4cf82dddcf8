#pragma once
// The memo file (extension .MEM) of a data file with a memo:
//
//   offset  size  content
//   0       word  signature 0x334D
//   2       long  first free block, head of the free chain (0 = none)
//   6       ...   blocks of 256 bytes; block b (b >= 1) starts at 6 + (b - 1) * 256
//
// A block is a long, the next block of the same memo (0 = last; in a free
// block the next free block), and 252 bytes of text, scrambled with the
// file's scramble word when the data file scrambles its records. The text of
// a memo is its characters up to the last non-blank one; the last block is
// filled with zero bytes. A blank memo has no blocks. Blocks are never given
// back to the file system: freed blocks go to the head of the free chain and
// are taken from there first.
//
// Every block number and chain read from the file is checked against the
// file's size before it is used: a damaged memo file ends in the halt report
// with error 60, never in a loop or a write over good blocks.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/file/block_cache.h"
#include "storage/file/file_layer.h"

namespace storage {

inline constexpr uint16_t kMemoSignature = 0x334D;
inline constexpr size_t kMemoHeaderSize = 6;
inline constexpr size_t kMemoBlockSize = 256;

// Where block b (from 1) of a memo file starts.
inline uint64_t MemoBlockOffset(uint32_t b) { return kMemoHeaderSize + uint64_t{b - 1} * kMemoBlockSize; }
inline constexpr size_t kMemoTextPerBlock = 252;

class MemoFile {
 public:
  // Creates the file new (one that is there is refused, never truncated)
  // and writes its six header bytes, made
  // durable. A failure to create halts with error 45 "ERROR IN CREATE"; a
  // failed write halts naming the file.
  static void Create(FileSystem& fs, const std::string& path);

  // Opens an existing memo file. Returns 0, a DOS error (2 when missing), or
  // 60 when its header cannot be read in full, has a wrong signature or a
  // free-chain head beyond the file.
  // `scramble`: the word for the block text, or nullopt for plain text.
  int Open(FileSystem& fs, const std::string& path, std::optional<uint16_t> scramble);
  void Close();
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

  // Fills `memo` (its size is the declared memo length) with blanks, then
  // with the text of the chain starting at `first`. The blocks read are
  // kept for the next read unless `keep` is false (while a statement's
  // writes are held in memory, what is read may never reach the file).
  void Read(uint32_t first, std::string* memo, bool keep = true);

  // Writes `memo` into new blocks (the free chain first, then appended at
  // the end) and returns its first block, 0 for a blank memo.
  uint32_t Write(std::string_view memo);

  // Rewrites the memo whose chain starts at `first` in that chain: its
  // blocks are overwritten in order, new ones taken when it grew, the rest
  // freed when it shrank. Returns the (possibly new) first block.
  uint32_t Rewrite(uint32_t first, std::string_view memo);

  // Puts every block of the chain at the head of the free chain in turn.
  void Free(uint32_t first);

  // Forgets the blocks kept (a statement stopped half way).
  void ForgetCachedBlocks() { cache_.GiveBack(); }

  uint32_t free_head() const { return free_head_; }
  uint32_t blocks() const { return blocks_; }

  // The length of a memo's text: up to its last non-blank character.
  static size_t TextLength(std::string_view memo);
  // Blocks the text of `memo` takes (0 for a blank one).
  static size_t BlocksFor(std::string_view memo);
  // Block `i` of a memo's text (TextLength characters) as written: the next
  // block, the text, zero bytes after it, the text scrambled with `scramble`.
  static void EncodeBlock(uint32_t next, std::string_view text, size_t i, std::optional<uint16_t> scramble,
                          std::span<uint8_t> block);

 private:
  [[noreturn]] void Damaged(const char* what) const;
  std::vector<uint32_t> Chain(uint32_t first);
  std::vector<uint32_t> Allocate(size_t count, std::vector<uint32_t> reserved);
  void WriteBlocks(const std::vector<uint32_t>& blocks, std::string_view text);
  void WriteHeader();

  std::unique_ptr<File> file_;
  std::string path_;
  std::optional<uint16_t> scramble_;
  uint32_t free_head_ = 0;
  uint32_t blocks_ = 0;
  // 512 blocks, 128 KiB: the comments of a few list pages each way.
  BlockCache cache_{kMemoBlockSize, 512};  // blocks read or written lately, as on disk
};

}  // namespace storage
