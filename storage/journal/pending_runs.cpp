#include "storage/journal/pending_runs.h"

#include <algorithm>
#include <iterator>

namespace storage {

void PendingRuns::Put(uint64_t offset, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  uint64_t lo = offset, hi = offset + bytes.size();
  // The runs that overlap [lo, hi): from the last one that starts at or
  // before lo, while they start before hi. Runs that only touch it stay
  // apart (joining them would copy a long run on every write just before
  // it); the checkpoint writes runs side by side as one.
  auto first = runs_.upper_bound(offset);
  if (first != runs_.begin()) {
    auto before = std::prev(first);
    if (before->first + before->second.size() > offset) first = before;
  }
  auto last = first;
  size_t joined = 0;
  for (; last != runs_.end() && last->first < hi; ++last) {
    lo = std::min(lo, last->first);
    hi = std::max<uint64_t>(hi, last->first + last->second.size());
    joined += last->second.size();
  }
  const auto place = [lo](std::vector<uint8_t>& into, uint64_t at, std::span<const uint8_t> from) {
    std::copy(from.begin(), from.end(), into.begin() + static_cast<ptrdiff_t>(at - lo));
  };
  if (first != last && first->first == lo) {
    // The first run grows in place: a write inside it, or over its end,
    // copies only its own bytes.
    std::vector<uint8_t>& run = first->second;
    run.resize(static_cast<size_t>(hi - lo));
    for (auto it = std::next(first); it != last; ++it) place(run, it->first, it->second);
    place(run, offset, bytes);
    runs_.erase(std::next(first), last);
  } else {
    std::vector<uint8_t> run(static_cast<size_t>(hi - lo));
    for (auto it = first; it != last; ++it) place(run, it->first, it->second);
    place(run, offset, bytes);
    runs_.erase(first, last);
    runs_.emplace(lo, std::move(run));
  }
  bytes_ = bytes_ - joined + static_cast<size_t>(hi - lo);
}

void PendingRuns::Overlay(uint64_t offset, std::span<uint8_t> out) const {
  if (runs_.empty() || out.empty()) return;
  const uint64_t end = offset + out.size();
  auto it = runs_.upper_bound(offset);
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->first < end; ++it) {
    const uint64_t from = std::max(offset, it->first);
    const uint64_t to = std::min<uint64_t>(end, it->first + it->second.size());
    if (from >= to) continue;
    std::copy(it->second.begin() + static_cast<ptrdiff_t>(from - it->first),
              it->second.begin() + static_cast<ptrdiff_t>(to - it->first),
              out.begin() + static_cast<ptrdiff_t>(from - offset));
  }
}

bool PendingRuns::Covers(uint64_t offset, size_t size) const {
  auto it = runs_.upper_bound(offset);
  if (it == runs_.begin()) return false;
  --it;
  return it->first + it->second.size() >= offset + size;
}

IoStatus PendingRuns::Stretches(const Write& write) const {
  std::vector<uint8_t> joined;
  for (auto it = runs_.begin(); it != runs_.end();) {
    const uint64_t offset = it->first;
    std::span<const uint8_t> bytes = it->second;
    auto next = std::next(it);
    if (next != runs_.end() && next->first == offset + bytes.size()) {
      joined.assign(bytes.begin(), bytes.end());
      for (; next != runs_.end() && next->first == offset + joined.size(); ++next) {
        joined.insert(joined.end(), next->second.begin(), next->second.end());
      }
      bytes = joined;
    }
    if (IoStatus st = write(offset, bytes); !st.ok()) return st;
    it = next;
  }
  return {};
}

uint64_t PendingRuns::end() const {
  if (runs_.empty()) return 0;
  const auto& last = *runs_.rbegin();
  return last.first + last.second.size();
}

}  // namespace storage
