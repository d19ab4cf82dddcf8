#include "storage/keys/key_build.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "runtime/little_endian.h"
#include "storage/file/crc32c.h"
#include "storage/keys/key_file.h"
#include "storage/keys/key_value.h"

namespace storage {

namespace le = runtime::le;
namespace {

// Nodes gathered before one write.
constexpr size_t kNodesPerWrite = 128;

// Writes one stretch of the file, from `offset` on, node after node, and
// keeps the CRC-32C of what it wrote.
class Writer {
 public:
  Writer(File& file, uint64_t offset, KeyBuildFailure* failure, const std::atomic<bool>* stop)
      : file_(file), failure_(failure), stop_(stop), offset_(offset) {
    buffer_.reserve(kNodesPerWrite * kKeyNodeSize);
  }

  // Appends one node (or the header) after the ones before it. False as
  // well once another build has set the stop.
  bool Put(std::span<const uint8_t> node) {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
      *failure_ = {IoStatus{}, file_.path(), "stopped"};
      return false;
    }
    buffer_.insert(buffer_.end(), node.begin(), node.end());
    return buffer_.size() < kNodesPerWrite * kKeyNodeSize || Drain();
  }

  bool Drain() {
    if (buffer_.empty()) return true;
    IoStatus st = file_.WriteAt(offset_, buffer_);
    if (!st.ok()) {
      *failure_ = {st, file_.path(), "write"};
      return false;
    }
    offset_ += buffer_.size();
    length_ += buffer_.size();
    crc_ = Crc32cExtend(crc_, buffer_);
    buffer_.clear();
    return true;
  }

  // What was written so far: its length and CRC-32C.
  uint64_t length() const { return length_; }
  uint32_t crc() const { return crc_; }

 private:
  File& file_;
  KeyBuildFailure* failure_;
  const std::atomic<bool>* stop_;
  std::vector<uint8_t> buffer_;
  uint64_t offset_;
  uint64_t length_ = 0;
  uint32_t crc_ = 0;
};

// The record number at the end of a spilled entry's sort key.
uint32_t BigEndianRecord(std::span<const uint8_t> key) {
  uint32_t r = 0;
  for (const uint8_t b : key.last(4)) r = (r << 8) | b;
  return r;
}

bool Refuse(KeyBuildFailure* failure, const std::string& path, std::string what) {
  *failure = {IoStatus{}, path, std::move(what)};
  return false;
}

}  // namespace

void KeyEntries::SpillTo(FileSystem& fs, const std::string& run_prefix, size_t memory_bytes) {
  sorter_ = std::make_unique<RunSorter>(
      fs, [run_prefix](size_t n) { return run_prefix + std::to_string(n); }, memory_bytes);
  values_ = {};
  records_ = {};
}

void KeyEntries::SpillBeside(FileSystem& fs, const std::string& key_path) {
  SpillTo(fs, key_path + ".RUN", kKeyEntriesMemory);
}

void KeyEntries::Reserve(size_t count) {
  if (spilling()) return;
  values_.reserve(count * static_cast<size_t>(key_length_));
  records_.reserve(count);
}

void KeyEntries::Add(std::span<const uint8_t> value, uint32_t record) {
  if (!spilling()) {
    values_.insert(values_.end(), value.begin(), value.end());
    records_.push_back(record);
    sorted_ = false;
    return;
  }
  scratch_.assign(value.begin(), value.end());
  for (int shift = 24; shift >= 0; shift -= 8) scratch_.push_back(static_cast<uint8_t>(record >> shift));
  if (spilled_ == 0 || std::memcmp(scratch_.data(), greatest_.data(), scratch_.size()) > 0) greatest_ = scratch_;
  ++spilled_;
  sorter_->Add(scratch_, {});
}

uint32_t KeyEntries::last_record() const {
  if (!spilling()) return records_.back();
  return BigEndianRecord(greatest_);
}

bool KeyEntries::Next(std::span<const uint8_t>* value, uint32_t* record) {
  if (!spilling()) {
    if (next_ == records_.size()) return false;
    *value = this->value(next_);
    *record = records_[next_++];
    return true;
  }
  std::span<const uint8_t> key, rest;
  if (!sorter_->Next(&key, &rest)) return false;
  if (key.size() != static_cast<size_t>(key_length_) + 4) return false;
  *value = key.first(static_cast<size_t>(key_length_));
  *record = BigEndianRecord(key);
  return true;
}

void KeyEntries::AddRecord(const FileDeclaration& file, int key_number, std::span<const uint8_t> record,
                           uint32_t record_number) {
  const KeyDeclaration& key = file.keys.at(static_cast<size_t>(key_number - 1));
  BuildKeyValue(file, key, record, &value_scratch_);
  if (!(key.attributes & kKeyKeepBlank) && IsBlankKeyValue(file, key, value_scratch_)) return;
  Add(value_scratch_, record_number);
}

void KeyEntries::Sort() {
  if (spilling()) {
    sorter_->SortHeld();
    return;
  }
  if (sorted_) return;
  struct Item {
    uint64_t prefix;
    uint32_t index;
  };
  const size_t n = size();
  const size_t len = static_cast<size_t>(key_length_);
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) items[i] = {SortPrefix(value(i)), static_cast<uint32_t>(i)};
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (len > 8) {
      const int c = std::memcmp(values_.data() + a.index * len + 8, values_.data() + b.index * len + 8, len - 8);
      if (c != 0) return c < 0;
    }
    return records_[a.index] < records_[b.index];
  });
  // The entries move into their order in place, cycle by cycle (entry i
  // takes the one at items[i].index), so that no second copy of them is
  // made: the keys of a bulk build are sorted side by side.
  constexpr uint32_t kPlaced = UINT32_MAX;
  std::vector<uint8_t> held(len);
  for (size_t start = 0; start < n; ++start) {
    if (items[start].index == kPlaced) continue;
    std::memcpy(held.data(), values_.data() + start * len, len);
    const uint32_t held_record = records_[start];
    for (size_t to = start;;) {
      const size_t from = items[to].index;
      items[to].index = kPlaced;
      if (from == start) {
        std::memcpy(values_.data() + to * len, held.data(), len);
        records_[to] = held_record;
        break;
      }
      std::memcpy(values_.data() + to * len, values_.data() + from * len, len);
      records_[to] = records_[from];
      to = from;
    }
  }
  sorted_ = true;
}

std::string KeyBuildTempPath(const std::string& path) { return path + ".NEW"; }

int BuiltNodeFill(int max_entries) { return std::clamp(max_entries * 3 / 4, std::min(2, max_entries), max_entries); }

namespace {

// The tree a build writes: nodes per level from the leaves up, node numbers
// following level by level.
struct TreeShape {
  std::vector<size_t> sizes;       // sizes[0]: the leaves
  std::vector<size_t> first_node;  // the number of each level's first node
  size_t total = 0;
};

TreeShape ShapeFor(size_t entries, size_t fill) {
  TreeShape shape;
  shape.sizes.push_back(std::max<size_t>(1, (entries + fill - 1) / fill));
  while (shape.sizes.back() > 1) shape.sizes.push_back((shape.sizes.back() + fill - 1) / fill);
  for (size_t size : shape.sizes) {
    shape.first_node.push_back(shape.total + 1);
    shape.total += size;
  }
  return shape;
}

// The entries in leaf order, one at a time, each refused when a key file
// may not hold it: record number 0, a blank value in a key that leaves them
// out, a value equal to the one before it in a key without duplicates.
class LeafSource {
 public:
  LeafSource(const FileDeclaration& file, const KeyDeclaration& key, const std::string& path, KeyEntries& entries,
             KeyBuildFailure* failure)
      : file_(file), key_(key), path_(path), entries_(entries), failure_(failure) {}

  // The next entry into value() and record(); false on a refusal or a run
  // that failed (*failure says which), or when none is left though one was
  // counted.
  bool Advance() {
    std::span<const uint8_t> value;
    uint32_t record = 0;
    if (!entries_.Next(&value, &record)) {
      if (const RunSorter* sorter = entries_.sorter(); sorter != nullptr && sorter->failed()) {
        *failure_ = {sorter->failure().status, sorter->failure().path, sorter->failure().what};
        return false;
      }
      return Refuse(failure_, path_, "fewer entries came back from the runs than were added");
    }
    previous_.swap(value_);
    value_.assign(value.begin(), value.end());
    const uint32_t previous_record = record_;
    record_ = record;
    if (record == 0) return Refuse(failure_, path_, "an entry names record 0");
    if (!(key_.attributes & kKeyKeepBlank) && IsBlankKeyValue(file_, key_, value_)) {
      return Refuse(failure_, path_, "record " + std::to_string(record) + " has a blank value");
    }
    if (taken_++ > 0 && !(key_.attributes & kKeyDuplicates) && previous_ == value_) {
      return Refuse(failure_, path_,
                    "records " + std::to_string(previous_record) + " and " + std::to_string(record) + " share a value");
    }
    return true;
  }
  std::span<const uint8_t> value() const { return value_; }
  uint32_t record() const { return record_; }

 private:
  const FileDeclaration& file_;
  const KeyDeclaration& key_;
  const std::string& path_;
  KeyEntries& entries_;
  KeyBuildFailure* failure_;
  std::vector<uint8_t> value_, previous_;
  uint32_t record_ = 0;
  size_t taken_ = 0;
};

void EncodeBuildHeader(const KeyDeclaration& key, const TreeShape& shape, size_t n, uint32_t first_record,
                       uint32_t last_record, std::span<uint8_t> h) {
  std::fill(h.begin(), h.end(), 0);
  le::PutLong(h, key_header::kRoot, static_cast<uint32_t>(shape.total));
  le::PutLong(h, key_header::kEntries, static_cast<uint32_t>(n));
  le::PutLong(h, key_header::kNodes, static_cast<uint32_t>(shape.total));
  le::PutLong(h, key_header::kLastLeaf, static_cast<uint32_t>(shape.sizes[0]));
  le::PutLong(h, key_header::kLastRecord, last_record);
  le::PutLong(h, key_header::kFirstRecord, first_record);
  h[key_header::kAttributes] = key.attributes;
  h[key_header::kMaxEntries] = static_cast<uint8_t>(MaxKeyEntries(key.key_length));
  h[key_header::kComponents] = static_cast<uint8_t>(key.components.size());
  le::PutWord(h, key_header::kEntryLength, static_cast<uint16_t>(key.key_length + 4));
  le::PutWord(h, key_header::kDepth, static_cast<uint16_t>(shape.sizes.size()));
}

// Node j of level k: its links and count, the entries left for the caller.
// Returns the node's first and one-past-last child.
std::pair<size_t, size_t> StartNode(const TreeShape& shape, size_t k, size_t j, size_t fill, size_t children,
                                    std::span<uint8_t> node) {
  std::fill(node.begin(), node.end(), 0);
  const size_t from = j * fill;
  const size_t to = std::min(children, from + fill);
  const uint32_t number = static_cast<uint32_t>(shape.first_node[k] + j);
  node[key_node::kCount] = static_cast<uint8_t>(to - from);
  le::PutLong(node, key_node::kRight, j + 1 < shape.sizes[k] ? number + 1 : 0);
  le::PutLong(node, key_node::kLeft, j > 0 ? number - 1 : 0);
  le::PutLong(node, key_node::kParent,
              k + 1 < shape.sizes.size() ? static_cast<uint32_t>(shape.first_node[k + 1] + j / fill) : 0);
  return {from, to};
}

// The levels of the tree written side by side as the leaf entries come:
// each level fills its node at hand, and a node that is full goes to that
// level's stretch of the file (every level's place is known from the
// shape), its greatest value into the level above as the entry for it. So
// no level is held whole, and nothing is read back; the file's CRC is that
// of the stretches put end to end.
class TreeWriter {
 public:
  TreeWriter(File& out, const TreeShape& shape, size_t fill, size_t len, size_t entries, KeyBuildFailure* failure,
             const std::atomic<bool>* stop)
      : shape_(shape), fill_(fill), len_(len), entries_(entries) {
    for (size_t k = 0; k < shape.sizes.size(); ++k) {
      // The header and the leaves are one stretch from the file's start.
      const uint64_t offset = k == 0 ? 0 : shape.first_node[k] * kKeyNodeSize;
      levels_.push_back(Level{std::vector<uint8_t>(kKeyNodeSize), std::vector<uint8_t>(len),
                              std::make_unique<Writer>(out, offset, failure, stop)});
    }
  }

  bool Header(std::span<const uint8_t> header) { return levels_[0].writer->Put(header); }

  // The next entry of level k: a leaf entry (k 0), or the greatest value
  // of the next node of level k - 1 and its number.
  bool Add(size_t k, std::span<const uint8_t> value, uint32_t pointer) {
    Level& level = levels_[k];
    if (level.filled == 0) {
      const auto [from, to] = StartNode(shape_, k, level.j, fill_, k == 0 ? entries_ : shape_.sizes[k - 1], level.node);
      level.want = to - from;
    }
    const size_t at = key_node::kEntries + level.filled * (len_ + 4);
    le::PutLong(level.node, at, pointer);
    std::copy(value.begin(), value.end(), level.node.begin() + static_cast<long>(at + 4));
    if (++level.filled < level.want) return true;
    std::copy(value.begin(), value.end(), level.last.begin());
    if (!level.writer->Put(level.node)) return false;
    const uint32_t number = static_cast<uint32_t>(shape_.first_node[k] + level.j);
    ++level.j;
    level.filled = 0;
    return k + 1 == levels_.size() || Add(k + 1, level.last, number);
  }

  // Writes what is left; false on a failed write, or when the nodes written
  // are not the shape's (fewer entries came than were counted).
  bool Finish(const std::string& path, KeyBuildFailure* failure, BuiltFile* built) {
    if (entries_ == 0) {
      // An empty key: the root leaf, empty.
      StartNode(shape_, 0, 0, fill_, 0, levels_[0].node);
      if (!levels_[0].writer->Put(levels_[0].node)) return false;
      levels_[0].j = 1;
    }
    uint64_t length = 0;
    uint32_t crc = 0;
    for (size_t k = 0; k < levels_.size(); ++k) {
      Level& level = levels_[k];
      if (level.j != shape_.sizes[k] || level.filled != 0) return Refuse(failure, path, "the tree's shape came out wrong");
      if (!level.writer->Drain()) return false;
      crc = k == 0 ? level.writer->crc() : Crc32cCombine(crc, level.writer->crc(), level.writer->length());
      length += level.writer->length();
    }
    built->length = length;
    built->crc = crc;
    return true;
  }

 private:
  struct Level {
    std::vector<uint8_t> node;  // the node at hand
    std::vector<uint8_t> last;  // the greatest value of the node written last
    std::unique_ptr<Writer> writer;
    size_t j = 0;       // the number of the node at hand in its level
    size_t filled = 0;  // its entries so far
    size_t want = 0;    // and the entries it takes
  };
  const TreeShape& shape_;
  size_t fill_, len_, entries_;
  std::vector<Level> levels_;
};

// The header, then the leaves as the entries come, so that spilled entries
// are merged straight into them, and every level above beside them.
bool WriteTree(File& out, const FileDeclaration& file, const KeyDeclaration& key, const std::string& path,
               const TreeShape& shape, KeyEntries& entries, KeyBuildFailure* failure, BuiltFile* built,
               const std::atomic<bool>* stop) {
  const size_t len = key.key_length;
  const size_t n = entries.size();
  const size_t fill = static_cast<size_t>(BuiltNodeFill(MaxKeyEntries(key.key_length)));
  LeafSource leaves(file, key, path, entries, failure);
  if (n > 0 && !leaves.Advance()) return false;
  TreeWriter tree(out, shape, fill, len, n, failure, stop);
  std::vector<uint8_t> header(kKeyNodeSize);
  EncodeBuildHeader(key, shape, n, n == 0 ? 0 : leaves.record(), n == 0 ? 0 : entries.last_record(), header);
  if (!tree.Header(header)) return false;
  for (size_t e = 0; e < n; ++e) {
    if (e > 0 && !leaves.Advance()) return false;
    if (!tree.Add(0, leaves.value(), leaves.record())) return false;
  }
  // Every entry counted came back, and no more.
  std::span<const uint8_t> extra;
  uint32_t extra_record = 0;
  if (entries.Next(&extra, &extra_record)) {
    return Refuse(failure, path, "more entries came back from the runs than were added");
  }
  return tree.Finish(path, failure, built);
}

}  // namespace

bool WriteKeyFileBeside(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                        KeyEntries& entries, KeyBuildFailure* failure, BuiltFile* built,
                        std::atomic<bool>* stop) {
  if (key_number < 1 || static_cast<size_t>(key_number) > file.keys.size()) {
    return Refuse(failure, path, "no key " + std::to_string(key_number) + " in " + file.name);
  }
  const KeyDeclaration& key = file.keys[static_cast<size_t>(key_number - 1)];
  if (entries.key_length() != key.key_length) return Refuse(failure, path, "entries of another key length");
  if (const RunSorter* sorter = entries.sorter(); sorter != nullptr && sorter->failed()) {
    *failure = {sorter->failure().status, sorter->failure().path, sorter->failure().what};
    return false;
  }
  if (!entries.spilling()) entries.Sort();
  const TreeShape shape = ShapeFor(entries.size(), static_cast<size_t>(BuiltNodeFill(MaxKeyEntries(key.key_length))));
  if (shape.total > UINT32_MAX || entries.size() > UINT32_MAX) return Refuse(failure, path, "too many entries");

  const std::string temp = KeyBuildTempPath(path);
  std::unique_ptr<File> out;
  IoStatus st = CreateFresh(fs, temp, false, &out);
  if (!st.ok()) {
    *failure = {st, temp,
                st.dos_error == kDosFileExists ? "create (a name that is not a regular file is there)" : "create"};
    return false;
  }
  KeyBuildFailure write_failure;
  BuiltFile written;
  if (!WriteTree(*out, file, key, path, shape, entries, &write_failure, &written, stop)) {
    *failure = std::move(write_failure);
  } else if (st = out->Sync(); !st.ok()) {
    *failure = {st, temp, "flush"};
  } else {
    if (built != nullptr) *built = written;
    return true;
  }
  if (stop != nullptr) stop->store(true, std::memory_order_relaxed);
  out.reset();
  fs.Remove(temp);
  return false;
}

bool PutBuiltKeyFileInPlace(FileSystem& fs, const std::string& path, KeyBuildFailure* failure) {
  IoStatus st = fs.Rename(KeyBuildTempPath(path), path);
  if (!st.ok()) {
    fs.Remove(KeyBuildTempPath(path));
    *failure = {st, path, "rename"};
    return false;
  }
  const std::string dir = DirectoryOf(path);
  st = fs.SyncDirectory(dir);
  if (!st.ok()) {
    *failure = {st, dir, "flush the directory"};
    return false;
  }
  return true;
}

bool BuildKeyFile(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                  KeyEntries& entries, KeyBuildFailure* failure) {
  return WriteKeyFileBeside(fs, path, file, key_number, entries, failure) && PutBuiltKeyFileInPlace(fs, path, failure);
}

size_t KeyBuildThreads(size_t jobs) {
  const size_t cpus = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min(jobs, cpus));
}

bool WriteKeyFilesBeside(FileSystem& fs, const FileDeclaration& file, std::span<KeyBuildJob> jobs,
                         KeyBuildFailure* failure) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex first_lock;
  bool failed = false;
  std::vector<char> written(jobs.size(), 0);  // by job: its new file is there
  auto fail = [&](KeyBuildFailure&& why) {
    const std::lock_guard<std::mutex> hold(first_lock);
    if (!failed) {
      failed = true;
      *failure = std::move(why);
    }
    stop.store(true, std::memory_order_relaxed);
  };
  // Each thread takes the next job until none is left or one has failed.
  auto work = [&] {
    for (size_t j; !stop.load(std::memory_order_relaxed) && (j = next.fetch_add(1)) < jobs.size();) {
      KeyBuildJob& job = jobs[j];
      KeyBuildFailure why;
      if (job.gather && !job.gather(*job.entries, &why)) {
        fail(std::move(why));
        return;
      }
      if (stop.load(std::memory_order_relaxed)) return;
      if (!WriteKeyFileBeside(fs, job.path, file, job.key_number, *job.entries, &why, &job.built, &stop)) {
        if (why.what != "stopped") fail(std::move(why));
        return;
      }
      written[j] = 1;
    }
  };
  // This thread waits while the others build, so that what it does
  // before and after is apart from the builds.
  std::vector<std::thread> threads;
  const size_t count = KeyBuildThreads(jobs.size());
  for (size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads started so far do the jobs
    }
  }
  if (threads.empty()) work();
  for (std::thread& t : threads) t.join();
  if (!failed) return true;
  // None is kept: the files of the jobs that were done go too (a job that
  // failed or stopped removed its own).
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (written[j]) fs.Remove(KeyBuildTempPath(jobs[j].path));
  }
  return false;
}

}  // namespace storage
