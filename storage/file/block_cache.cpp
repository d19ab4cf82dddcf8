#include "storage/file/block_cache.h"

#include <algorithm>
#include <new>

namespace storage {

BlockCache::BlockCache(size_t block_size, size_t capacity)
    : block_size_(std::max<size_t>(block_size, 1)), capacity_(std::max<size_t>(capacity, 1)) {}

void BlockCache::Reset(size_t block_size, size_t capacity) {
  GiveBack();
  block_size_ = std::max<size_t>(block_size, 1);
  capacity_ = std::max<size_t>(capacity, 1);
}

size_t BlockCache::Probe(uint32_t n) const {
  const size_t mask = table_.size() - 1;
  size_t i = (n * size_t{0x9E3779B1}) & mask;
  while (table_[i] != kEmpty && blocks_[table_[i]] != n) i = (i + 1) & mask;
  return i;
}

// Removes block n from the table, moving up the entries after it that
// could not stand where they wanted, so that every probe still finds them.
void BlockCache::Unlink(uint32_t n) {
  const size_t mask = table_.size() - 1;
  size_t hole = Probe(n);
  if (table_[hole] == kEmpty) return;
  table_[hole] = kEmpty;
  for (size_t i = (hole + 1) & mask; table_[i] != kEmpty; i = (i + 1) & mask) {
    const size_t home = (blocks_[table_[i]] * size_t{0x9E3779B1}) & mask;
    // The entry stays unless the hole lies between its home and it.
    const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (stays) continue;
    table_[hole] = table_[i];
    table_[i] = kEmpty;
    hole = i;
  }
}

const uint8_t* BlockCache::Find(uint32_t n) {
  if (table_.empty()) return nullptr;
  const uint32_t slot = table_[Probe(n)];
  if (slot == kEmpty) return nullptr;
  used_[slot] = 1;
  return bytes_.data() + static_cast<size_t>(slot) * block_size_;
}

void BlockCache::Put(uint32_t n, std::span<const uint8_t> bytes) {
  if (table_.empty()) {
    // Holding a block is never needed: without the memory for it, the block
    // is simply read from the file again.
    size_t size = 1;
    while (size < 2 * capacity_) size *= 2;
    try {
      table_.assign(size, kEmpty);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  size_t at = Probe(n);
  uint32_t slot = table_[at];
  if (slot != kEmpty) {
    // held already: written over in place
  } else if (blocks_.size() < capacity_) {
    try {
      bytes_.resize((blocks_.size() + 1) * block_size_);
      blocks_.push_back(n);
      used_.push_back(0);
    } catch (const std::bad_alloc&) {
      bytes_.resize(blocks_.size() * block_size_);
      return;
    }
    slot = static_cast<uint32_t>(blocks_.size() - 1);
    table_[at] = slot;
  } else {
    while (used_[hand_] != 0) {
      used_[hand_] = 0;
      hand_ = (hand_ + 1) % blocks_.size();
    }
    slot = static_cast<uint32_t>(hand_);
    hand_ = (hand_ + 1) % blocks_.size();
    Unlink(blocks_[slot]);
    blocks_[slot] = n;
    table_[Probe(n)] = slot;
  }
  used_[slot] = 1;
  std::copy_n(bytes.begin(), std::min(bytes.size(), block_size_),
              bytes_.begin() + static_cast<ptrdiff_t>(slot) * static_cast<ptrdiff_t>(block_size_));
}

void BlockCache::Update(uint32_t n, size_t offset, std::span<const uint8_t> bytes) {
  if (table_.empty() || offset >= block_size_) return;
  const uint32_t slot = table_[Probe(n)];
  if (slot == kEmpty) return;
  std::copy_n(bytes.begin(), std::min(bytes.size(), block_size_ - offset),
              bytes_.begin() + static_cast<ptrdiff_t>(slot * block_size_ + offset));
}

bool BlockCache::GiveBack() {
  if (blocks_.empty() && table_.empty()) return false;
  const bool held_any = !blocks_.empty();
  std::vector<uint8_t>().swap(bytes_);
  std::vector<uint32_t>().swap(blocks_);
  std::vector<uint8_t>().swap(used_);
  std::vector<uint32_t>().swap(table_);
  hand_ = 0;
  return held_any;
}

}  // namespace storage
