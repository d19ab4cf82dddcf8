#pragma once
// The key nodes a key file has read or written lately, so that a search or a
// walk through the leaves reads each node from the file once. The files are
// locked while they are open, so only this process writes them, and it puts
// every node it writes here as it writes it: what the cache holds is always
// what the file holds. Bounded: a full cache forgets the node it has not used
// for longest (approximately: a clock sweep).
//
// Every cache registers with memory_pressure.h: when the engine cannot get
// memory, the caches give back their nodes before it reports error 8
// INSUFFICIENT MEMORY.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "storage/memory_pressure.h"

namespace storage {

class KeyNodeCache {
 public:
  static constexpr size_t kNodeSize = 512;
  // 512 nodes: 256 KiB a key file, enough for the upper levels of a large
  // tree and the leaves of a few list pages.
  static constexpr size_t kDefaultCapacity = 512;

  explicit KeyNodeCache(size_t capacity = kDefaultCapacity);
  KeyNodeCache(const KeyNodeCache&) = delete;
  KeyNodeCache& operator=(const KeyNodeCache&) = delete;

  // The held bytes of node n, or nullptr. Valid until the next Put.
  const uint8_t* Find(uint32_t n);
  // Holds `bytes` (kNodeSize of them) as node n, in place of what was held.
  void Put(uint32_t n, std::span<const uint8_t> bytes);
  // Forgets every node and gives back the room; false when none was held.
  bool GiveBack();

  size_t held() const { return nodes_.size(); }
  size_t capacity() const { return capacity_; }

 private:
  size_t capacity_;
  std::vector<uint8_t> bytes_;        // slot i at i * kNodeSize
  std::vector<uint32_t> nodes_;       // the node in slot i
  std::vector<uint8_t> used_;         // slot i used since the hand passed it
  std::unordered_map<uint32_t, uint32_t> slot_of_;
  size_t hand_ = 0;
  ScopedMemoryRelease release_{[this] { return GiveBack(); }};
};

}  // namespace storage
