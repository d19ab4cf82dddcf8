#pragma once
// The bytes of one file that statements have made durable in the journal
// but that are not in the file yet: runs of bytes by offset, none
// overlapping another. A write over bytes already kept replaces them and
// joins the runs it overlaps, so that a checkpoint writes each byte once (a
// key file's header written by twenty statements is one run of 512 bytes),
// and runs side by side in one write (slots added one after another). The
// runs hold no byte that no write wrote: their size is at most the bytes of
// the journal's records.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "storage/file/file_layer.h"

namespace storage {

class PendingRuns {
 public:
  // Keeps `bytes` at `offset`, over whatever was kept there.
  void Put(uint64_t offset, std::span<const uint8_t> bytes);
  // Copies the kept bytes that fall within [offset, offset + out.size())
  // into their places in `out`; leaves the other bytes of `out` alone.
  void Overlay(uint64_t offset, std::span<uint8_t> out) const;
  // True when one run holds every byte of [offset, offset + size).
  bool Covers(uint64_t offset, size_t size) const;
  // The end of the last run; 0 when none is kept.
  uint64_t end() const;
  bool empty() const { return runs_.empty(); }
  // The bytes kept, in all runs.
  size_t bytes() const { return bytes_; }
  const std::map<uint64_t, std::vector<uint8_t>>& runs() const { return runs_; }
  // Hands each stretch of runs side by side to `write` as one, in the
  // order of the offsets; stops at the first failure and returns it.
  using Write = std::function<IoStatus(uint64_t offset, std::span<const uint8_t> bytes)>;
  IoStatus Stretches(const Write& write) const;
  void clear() {
    runs_.clear();
    bytes_ = 0;
  }

 private:
  std::map<uint64_t, std::vector<uint8_t>> runs_;  // by offset
  size_t bytes_ = 0;
};

}  // namespace storage
