/*
 * Holds nodes in numbered slots, reached through a map from node number to slot, and reuses slots
 * by a clock sweep once all are taken. Find and Put set a slot's used mark; the sweep clears marks
 * as it passes and takes the first slot already clear. The byte, node, mark and map members
 * describe the same slots and must change together.
 */
#include "storage/key_node_cache.h"

#include <algorithm>
#include <new>

namespace storage {

// A capacity of 0 would send the first Put into the sweep with no slot to look at.
KeyNodeCache::KeyNodeCache(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

const uint8_t* KeyNodeCache::Find(uint32_t n) {
  const auto it = slot_of_.find(n);
  if (it == slot_of_.end()) return nullptr;
  used_[it->second] = 1;
  return bytes_.data() + static_cast<size_t>(it->second) * kNodeSize;
}

void KeyNodeCache::Put(uint32_t n, std::span<const uint8_t> bytes) {
  uint32_t slot;
  const auto it = slot_of_.find(n);
  if (it != slot_of_.end()) {
    slot = it->second;
  } else if (nodes_.size() < capacity_) {
    // Holding a node is never needed: without the memory for it, the node is
    // simply read from the file again.
    try {
      bytes_.resize((nodes_.size() + 1) * kNodeSize);
      slot_of_[n] = static_cast<uint32_t>(nodes_.size());
    } catch (const std::bad_alloc&) {
      return;
    }
    slot = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(n);
    used_.push_back(0);
  } else {
    // Ends within one round: if every mark is set, the hand clears them all and returns to a slot
    // that is now clear.
    while (used_[hand_] != 0) {
      used_[hand_] = 0;
      hand_ = (hand_ + 1) % nodes_.size();
    }
    slot = static_cast<uint32_t>(hand_);
    hand_ = (hand_ + 1) % nodes_.size();
    slot_of_.erase(nodes_[slot]);
    nodes_[slot] = n;
    slot_of_[n] = slot;
  }
  used_[slot] = 1;
  std::copy_n(bytes.begin(), std::min(bytes.size(), kNodeSize),
              bytes_.begin() + static_cast<ptrdiff_t>(slot) * static_cast<ptrdiff_t>(kNodeSize));
}

bool KeyNodeCache::GiveBack() {
  if (nodes_.empty()) return false;
  std::vector<uint8_t>().swap(bytes_);
  std::vector<uint32_t>().swap(nodes_);
  std::vector<uint8_t>().swap(used_);
  slot_of_.clear();
  hand_ = 0;
  return true;
}

}  // namespace storage
