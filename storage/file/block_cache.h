#pragma once
// Blocks of one file (key nodes, record slots, memo blocks) that it has read
// or written lately, so that a search, a walk through the leaves or a list
// page read again reads each block from the file once. The files are locked
// while they are open, so only this process writes them, and it puts every
// block it writes here as it writes it (or forgets it): what the cache holds
// is always what the file holds. A statement that stops half way drops the
// caches of its files, since its writes may never reach them. Bounded: a
// full cache forgets the block it has not used for longest (approximately:
// a clock sweep).
//
// Every cache registers with memory_pressure.h: when the engine cannot get
// memory, the caches give back their blocks before it reports error 8
// INSUFFICIENT MEMORY.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/file/memory_pressure.h"

namespace storage {

class BlockCache {
 public:
  // Key nodes: 512 of them, 256 KiB a key file, enough for the upper levels
  // of a large tree and the leaves of a few list pages.
  static constexpr size_t kNodeSize = 512;
  static constexpr size_t kDefaultCapacity = 512;

  explicit BlockCache(size_t block_size = kNodeSize, size_t capacity = kDefaultCapacity);
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;

  // Forgets every block and holds blocks of `block_size` bytes from now on.
  void Reset(size_t block_size, size_t capacity);

  // The held bytes of block n, or nullptr. Valid until the next Put.
  const uint8_t* Find(uint32_t n);
  // Holds `bytes` (block_size of them) as block n, in place of what was held.
  void Put(uint32_t n, std::span<const uint8_t> bytes);
  // Writes `bytes` at `offset` into block n when it is held.
  void Update(uint32_t n, size_t offset, std::span<const uint8_t> bytes);
  // Forgets every block and gives back the room; false when none was held.
  bool GiveBack();

  size_t held() const { return blocks_.size(); }
  size_t capacity() const { return capacity_; }
  size_t block_size() const { return block_size_; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  // The entry of `table_` that holds block n's slot, or the empty one where
  // it would go.
  size_t Probe(uint32_t n) const;
  void Unlink(uint32_t n);

  size_t block_size_;
  size_t capacity_;
  std::vector<uint8_t> bytes_;    // slot i at i * block_size_
  std::vector<uint32_t> blocks_;  // the block in slot i
  std::vector<uint8_t> used_;     // slot i used since the hand passed it
  // The slot of each block held, by open addressing (linear probing) over
  // a power of two at least twice the capacity; kEmpty where none is.
  std::vector<uint32_t> table_;
  size_t hand_ = 0;
  ScopedMemoryRelease release_{[this] { return GiveBack(); }};
};

}  // namespace storage
