#pragma once
// What the check and the repair of a catalogue's files share: the names and
// texts of their messages, the pass over the slots of a data file, and the
// findings of a check with their limits.

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "storage/check/check.h"
#include "storage/file/file_layer.h"

namespace storage {

// Slots read at once by a pass over a data file.
inline constexpr uint32_t kSlotsPerRead = 4096;

// "VIDEO.DAT" of "/a/b/VIDEO.DAT".
std::string BaseName(const std::string& path);
// "cannot read /a/b/VIDEO.DAT: Input/output error": what failed, on which
// file, in the system's words (those of EIO when it gave none).
std::string CannotText(const std::string& doing, const std::string& path, const IoStatus& st);

// Reads slots 1 to `slots` of `data` (slot 1 at `slot1`, `slot_length`
// bytes each) a batch at a time, calling each(n, bytes of slot n) in slot
// order and after each batch progress(the last slot read). Stops at the
// first failed read and returns its status; a read that comes back short
// ends the pass with `*cut_short` set (the file is shorter than `slots`).
template <typename Each, typename Progress>
IoStatus ForEachSlot(File& data, uint64_t slot1, uint32_t slot_length, uint32_t slots, Each&& each, Progress&& progress,
                     bool* cut_short) {
  *cut_short = false;
  std::vector<uint8_t> buffer;
  for (uint32_t first = 1; first <= slots; first += kSlotsPerRead) {
    const uint32_t count = std::min(kSlotsPerRead, slots - first + 1);
    buffer.resize(size_t{count} * slot_length);
    size_t got = 0;
    IoStatus st = data.ReadAt(slot1 + uint64_t{first - 1} * slot_length, buffer, &got);
    if (!st.ok()) return st;
    if (got < buffer.size()) {
      *cut_short = true;
      return {};
    }
    for (uint32_t i = 0; i < count; ++i) {
      each(first + i, std::span<const uint8_t>(buffer.data() + size_t{i} * slot_length, slot_length));
    }
    progress(first + count - 1);
    if (first > UINT32_MAX - kSlotsPerRead) break;
  }
  return {};
}

// The findings of one check as they go into its DataFileCheck: problems of
// one kind in one file are listed up to a limit and the rest counted, and
// notes alike; a read that fails, or memory that runs out, ends the check
// with the reason.
class CheckFindings {
 public:
  CheckFindings(const CheckProgress& progress, DataFileCheck* out) : progress_(progress), out_(*out) {}

  void Problem(const std::string& kind, const std::string& file, int64_t offset, std::string what, std::string repair);
  void Note(std::string text);
  // One line per kind that had more problems than were listed.
  void Summarise();

  // False, with the reason kept, when the call fails.
  bool Read(File& file, uint64_t offset, std::span<uint8_t> out, size_t* got);
  bool SizeOf(File& file, uint64_t* size);
  // The pass of ForEachSlot over `data`, with the progress line named
  // `what`; false, with the reason kept, when a read fails or comes back
  // short.
  template <typename Each>
  bool ReadSlots(File& data, uint64_t slot1, uint32_t slot_length, uint32_t slots, const std::string& what,
                 Each&& each) {
    bool cut_short = false;
    IoStatus st = ForEachSlot(
        data, slot1, slot_length, slots, each, [&](uint32_t done) { Progress(what, done, slots); }, &cut_short);
    if (!st.ok()) return CannotRead(CannotText("read", data.path(), st));
    if (cut_short) return CannotRead(data.path() + " ended before its slot " + std::to_string(slots));
    return true;
  }
  // Always false: the check cannot go on, for `why`.
  bool CannotRead(std::string why);
  bool OutOfMemoryFor(const std::string& path) { return CannotRead("not enough memory to check " + path); }

  void Progress(const std::string& what, uint64_t done, uint64_t total) {
    if (progress_) progress_(what, done, total);
  }

  DataFileCheck& out() { return out_; }
  RepairPlan& plan() { return out_.plan; }

 private:
  const CheckProgress& progress_;
  DataFileCheck& out_;
  std::map<std::string, size_t> per_kind_;
  std::map<std::string, size_t> unlisted_;
  size_t notes_listed_ = 0;
};

}  // namespace storage
