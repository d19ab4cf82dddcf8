#include "storage/records/read_cache.h"

#include <algorithm>
#include <cstring>

namespace storage {
namespace {

size_t g_limit = size_t{16} << 20;

// Never destroyed, like every registry a global FileState reaches.
std::vector<ReadCache*>& Registry() {
  static auto* caches = new std::vector<ReadCache*>;
  return *caches;
}

}  // namespace

ReadCache::ReadCache() { Registry().push_back(this); }

ReadCache::~ReadCache() {
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void ReadCache::Reserve(uint32_t capacity, size_t slot_length) {
  Release();
  if (capacity == 0 || slot_length == 0) return;
  bytes_.resize(size_t{capacity} * slot_length);
  slot_length_ = slot_length;
  capacity_ = capacity;
}

void ReadCache::Release() {
  std::vector<uint8_t>().swap(bytes_);
  capacity_ = 0;
  count_ = 0;
  first_ = 0;
}

std::span<const uint8_t> ReadCache::Find(uint32_t n) const {
  if (count_ == 0 || n < first_ || n - first_ >= count_) return {};
  return std::span<const uint8_t>(bytes_).subspan(size_t{n - first_} * slot_length_, slot_length_);
}

std::span<uint8_t> ReadCache::Load(uint32_t first, uint32_t count) {
  count = std::min(count, capacity_);
  first_ = first;
  count_ = count;
  return std::span<uint8_t>(bytes_).first(size_t{count} * slot_length_);
}

void ReadCache::Update(uint32_t n, size_t offset, std::span<const uint8_t> bytes) {
  if (count_ == 0 || n < first_ || n - first_ >= count_) return;
  if (offset + bytes.size() > slot_length_) return;
  std::memcpy(bytes_.data() + size_t{n - first_} * slot_length_ + offset, bytes.data(), bytes.size());
}

bool ReadCache::ShrinkByOne() {
  if (capacity_ == 0) return false;
  --capacity_;
  count_ = std::min(count_, capacity_);
  if (capacity_ == 0) {
    Release();
  } else {
    bytes_.resize(size_t{capacity_} * slot_length_);
  }
  return true;
}

bool ReadCache::GiveBack() {
  if (capacity_ == 0) return false;
  while (ShrinkByOne()) {}
  return true;
}

void SetCacheMemoryLimit(size_t bytes) { g_limit = bytes; }
size_t CacheMemoryLimit() { return g_limit; }

size_t CacheMemoryHeld() {
  size_t held = 0;
  for (const ReadCache* c : Registry()) held += c->bytes_held();
  return held;
}

}  // namespace storage
