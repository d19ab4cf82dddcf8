#pragma once
// Sorting more items than memory should hold: items are gathered in memory
// up to a bound; past it, those in memory are sorted and written out as one
// sorted run in a file of its own, on a thread of its own while the next
// items are gathered (so the memory holds up to twice the bound), and
// reading back merges the runs and what is still in memory.
//
// An item is a sort key and bytes that ride with it. Items come back in the
// order of their keys (unsigned bytes; a key before every longer key that it
// begins), items with equal keys in the order they were added.
//
// A run file is created new (O_EXCL | O_NOFOLLOW: a symbolic link or any
// other name already there is refused, never written through) and its name
// removed at once: the file lives only as long as the sorter keeps it open,
// so a failure or a cut leaves nothing behind.
//
// A run holds its items one after the other:
//   offset  size  meaning
//   0       4     key length K, little-endian
//   4       4     length R of the bytes that ride along, little-endian
//   8       K     the key
//   8+K     R     the bytes that ride along

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "storage/file/file_layer.h"

namespace storage {

// Byte strings compared as the sorter orders keys: unsigned bytes, a string
// before every longer one that it begins; <0, 0 or >0.
int CompareByteStrings(std::span<const uint8_t> a, std::span<const uint8_t> b);
// The first eight bytes as one big-endian number, zeros past the end, so
// that most comparisons of a sort are one integer compare: a lower prefix
// is a lower string, an equal one says nothing.
uint64_t SortPrefix(std::span<const uint8_t> bytes);

class RunSorter {
 public:
  // The name of run `n` (from 0).
  using RunName = std::function<std::string(size_t n)>;

  // `memory_bytes`: the most the items in memory take (their bytes and an
  // index entry of each) before they are written out as a run.
  RunSorter(FileSystem& fs, RunName run_name, size_t memory_bytes);
  ~RunSorter();
  RunSorter(const RunSorter&) = delete;
  RunSorter& operator=(const RunSorter&) = delete;

  // False once a run could not be made or written (failure() says why);
  // later adds then do nothing.
  // REQUIRES: Next() not called yet.
  bool Add(std::span<const uint8_t> key, std::span<const uint8_t> rest);

  // Sorts the items memory holds now (Next() does it too), so that it can
  // be done beside other work.
  // REQUIRES: Next() not called yet.
  void SortHeld();

  // The next item in order; false at the end or on a failure (failure()).
  // The spans stay valid until the next call.
  bool Next(std::span<const uint8_t>* key, std::span<const uint8_t>* rest);

  size_t size() const { return added_; }
  // The runs made so far, the one being written included.
  size_t runs() const { return runs_.size() + (writing_ != nullptr ? 1 : 0); }
  bool failed() const { return !failure_.status.ok(); }
  struct Failure {
    IoStatus status;
    std::string path;
    std::string what;  // "create", "write", "read", or what the run holds wrongly
  };
  const Failure& failure() const { return failure_; }

 private:
  struct Item {
    uint64_t prefix;  // the key's first eight bytes, big-endian, zero-padded
    uint32_t offset;  // into the batch's bytes
    uint32_t key_length;
    uint32_t rest_length;
    uint32_t order;  // in the order added, for equal keys
  };
  // Items and their bytes.
  struct Batch {
    std::vector<uint8_t> bytes;
    std::vector<Item> items;
    bool sorted = true;
    std::span<const uint8_t> KeyOf(const Item& item) const {
      return std::span<const uint8_t>(bytes).subspan(item.offset, item.key_length);
    }
    void Sort();
  };
  class Run;
  struct Writing;

  bool Spill();
  // Waits for the run being written; false when it failed.
  bool FinishWriting();
  bool Fail(IoStatus status, const std::string& path, std::string what);
  bool StartReading();
  // True when the current item of source a comes after that of source b.
  bool After(size_t a, size_t b) const;

  FileSystem& fs_;
  RunName run_name_;
  size_t memory_bytes_;
  Batch held_;
  std::unique_ptr<Writing> writing_;
  std::vector<std::unique_ptr<Run>> runs_;
  size_t added_ = 0;
  Failure failure_;

  // Reading: sources 0 .. runs-1 are the runs, source `runs` the memory.
  bool reading_ = false;
  size_t memory_next_ = 0;
  std::vector<size_t> heap_;  // sources with an item left, the least first
  size_t last_ = SIZE_MAX;    // the source whose item Next() gave last
};

}  // namespace storage
