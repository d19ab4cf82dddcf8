#pragma once
// The read-ahead cache that BUFFER sets up for reading a data file in record
// order: a block of consecutive raw slots (five-byte prefix and the record
// as on disk) read at once. Writes to a cached slot update the copy, so the
// cache never serves stale bytes.
//
// Every cache registers with memory_pressure.h: when the engine cannot get
// memory, the caches give back their records before it reports error 8
// INSUFFICIENT MEMORY.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "storage/file/memory_pressure.h"

namespace storage {

class ReadCache {
 public:
  ReadCache();
  ~ReadCache();
  ReadCache(const ReadCache&) = delete;
  ReadCache& operator=(const ReadCache&) = delete;

  // Room for `capacity` slots of `slot_length` bytes; drops what was held.
  void Reserve(uint32_t capacity, size_t slot_length);
  void Release();
  uint32_t capacity() const { return capacity_; }
  bool active() const { return capacity_ > 0; }

  // The cached bytes of slot n, or an empty span when n is not held.
  std::span<const uint8_t> Find(uint32_t n) const;
  // Room for `count` (at most capacity) consecutive slots from `first`,
  // which the caller fills; the cache then holds them.
  std::span<uint8_t> Load(uint32_t first, uint32_t count);
  // Keeps the copy of slot n (when held) equal to what was written at
  // `offset` inside the slot.
  void Update(uint32_t n, size_t offset, std::span<const uint8_t> bytes);
  // Forgets the held slots (not the room): the file changed under it.
  void Invalidate() { count_ = 0; }

  // Gives back the room of the last record; false when nothing is left.
  bool ShrinkByOne();
  size_t bytes_held() const { return bytes_.capacity(); }
  // Gives back every record, the last first; false when none was held.
  bool GiveBack();

 private:
  std::vector<uint8_t> bytes_;
  size_t slot_length_ = 0;
  uint32_t capacity_ = 0;
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  ScopedMemoryRelease release_{[this] { return GiveBack(); }};
};

// Memory the read-ahead caches may take together (the "free memory" that
// limits BUFFER). Default 16 MiB.
void SetCacheMemoryLimit(size_t bytes);
size_t CacheMemoryLimit();
// Memory held by every cache now.
size_t CacheMemoryHeld();

}  // namespace storage
