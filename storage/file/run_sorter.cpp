#include "storage/file/run_sorter.h"

#include <algorithm>
#include <cstring>

#include "runtime/little_endian.h"

namespace storage {

namespace le = runtime::le;
namespace {

// The bytes read or written at a time in a run.
constexpr size_t kRunBuffer = 64 * 1024;
constexpr size_t kItemHead = 8;

uint64_t Prefix(std::span<const uint8_t> key) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < key.size() ? key[i] : 0);
  return p;
}

int CompareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

class RunSorter::Run {
 public:
  Run(std::unique_ptr<File> file, std::string path) : file_(std::move(file)), path_(std::move(path)) {
    buffer_.reserve(kRunBuffer);
  }
  const std::string& path() const { return path_; }

  IoStatus Append(std::span<const uint8_t> key, std::span<const uint8_t> rest) {
    uint8_t head[kItemHead];
    le::PutLong(head, 0, static_cast<uint32_t>(key.size()));
    le::PutLong(head, 4, static_cast<uint32_t>(rest.size()));
    for (std::span<const uint8_t> part : {std::span<const uint8_t>(head), key, rest}) {
      buffer_.insert(buffer_.end(), part.begin(), part.end());
      if (buffer_.size() >= kRunBuffer) {
        if (IoStatus st = Drain(); !st.ok()) return st;
      }
    }
    return {};
  }

  IoStatus Drain() {
    if (buffer_.empty()) return {};
    IoStatus st = file_->WriteAt(length_, buffer_);
    length_ += buffer_.size();
    buffer_.clear();
    return st;
  }

  // Back to the first item, for reading.
  void Rewind() {
    read_at_ = 0;
    buffer_.clear();
    used_ = 0;
  }

  // Reads the next item into key() and rest(); false at the end of the run.
  // A run that ends inside an item, or is read short, is a failure.
  bool Load(IoStatus* st, std::string* what) {
    if (read_at_ == length_ && used_ == buffer_.size()) return false;
    uint8_t head[kItemHead];
    if (!Take(head, kItemHead, st, what)) return false;
    key_length_ = le::Long(std::span<const uint8_t>(head), 0);
    const uint32_t rest_length = le::Long(std::span<const uint8_t>(head), 4);
    const uint64_t want = uint64_t{key_length_} + rest_length;
    if (want > length_) {
      *what = "an item longer than the run";
      return false;
    }
    item_.resize(static_cast<size_t>(want));
    return Take(item_.data(), item_.size(), st, what);
  }
  std::span<const uint8_t> key() const { return std::span<const uint8_t>(item_).first(key_length_); }
  std::span<const uint8_t> rest() const { return std::span<const uint8_t>(item_).subspan(key_length_); }

 private:
  bool Take(uint8_t* out, size_t n, IoStatus* st, std::string* what) {
    while (n > 0) {
      if (used_ == buffer_.size()) {
        const uint64_t left = length_ - read_at_;
        if (left == 0) {
          *what = "a run that ends inside an item";
          return false;
        }
        buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kRunBuffer, left)));
        size_t got = 0;
        *st = file_->ReadAt(read_at_, buffer_, &got);
        if (!st->ok()) return false;
        if (got != buffer_.size()) {
          *what = "a run read short";
          return false;
        }
        read_at_ += got;
        used_ = 0;
      }
      const size_t step = std::min(n, buffer_.size() - used_);
      std::memcpy(out, buffer_.data() + used_, step);
      used_ += step;
      out += step;
      n -= step;
    }
    return true;
  }

  std::unique_ptr<File> file_;
  std::string path_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;  // reading: the bytes of buffer_ taken
  uint64_t length_ = 0;
  uint64_t read_at_ = 0;
  std::vector<uint8_t> item_;
  uint32_t key_length_ = 0;
};

RunSorter::RunSorter(FileSystem& fs, RunName run_name, size_t memory_bytes)
    : fs_(fs), run_name_(std::move(run_name)), memory_bytes_(memory_bytes) {}

RunSorter::~RunSorter() = default;

std::span<const uint8_t> RunSorter::KeyOf(const Item& item) const {
  return std::span<const uint8_t>(memory_).subspan(item.offset, item.key_length);
}

bool RunSorter::Fail(IoStatus status, const std::string& path, std::string what) {
  if (status.ok()) status = IoStatus{kDosGeneralFailure, 0};
  failure_ = {status, path, std::move(what)};
  return false;
}

bool RunSorter::Add(std::span<const uint8_t> key, std::span<const uint8_t> rest) {
  if (failed()) return false;
  const size_t bytes = key.size() + rest.size();
  if (!items_.empty() && memory_.size() + bytes + (items_.size() + 1) * sizeof(Item) > memory_bytes_ && !Spill()) {
    return false;
  }
  const Item item{Prefix(key), static_cast<uint32_t>(memory_.size()), static_cast<uint32_t>(key.size()),
                  static_cast<uint32_t>(rest.size()), static_cast<uint32_t>(items_.size())};
  memory_.insert(memory_.end(), key.begin(), key.end());
  memory_.insert(memory_.end(), rest.begin(), rest.end());
  items_.push_back(item);
  held_sorted_ = false;
  ++added_;
  return true;
}

void RunSorter::SortHeld() {
  if (held_sorted_) return;
  held_sorted_ = true;
  std::sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = CompareKeys(KeyOf(a), KeyOf(b));
    return c != 0 ? c < 0 : a.order < b.order;
  });
}

bool RunSorter::Spill() {
  SortHeld();
  const std::string path = run_name_(runs_.size());
  std::unique_ptr<File> file;
  IoStatus st = CreateFresh(fs_, path, false, &file);
  if (!st.ok()) return Fail(st, path, "create");
  // Only the open file is needed: without its name nothing can be left
  // behind, whatever happens next.
  st = fs_.Remove(path);
  if (!st.ok()) return Fail(st, path, "remove");
  auto run = std::make_unique<Run>(std::move(file), path);
  for (const Item& item : items_) {
    std::span<const uint8_t> all = std::span<const uint8_t>(memory_).subspan(item.offset);
    st = run->Append(all.first(item.key_length), all.subspan(item.key_length, item.rest_length));
    if (!st.ok()) return Fail(st, path, "write");
  }
  st = run->Drain();
  if (!st.ok()) return Fail(st, path, "write");
  runs_.push_back(std::move(run));
  memory_.clear();
  items_.clear();
  return true;
}

bool RunSorter::After(size_t a, size_t b) const {
  const auto key = [&](size_t s) {
    return s == runs_.size() ? KeyOf(items_[memory_next_]) : runs_[s]->key();
  };
  const int c = CompareKeys(key(a), key(b));
  return c != 0 ? c > 0 : a > b;  // equal keys: the earlier run first, the memory last
}

bool RunSorter::StartReading() {
  reading_ = true;
  SortHeld();
  for (size_t s = 0; s < runs_.size(); ++s) {
    runs_[s]->Rewind();
    IoStatus st;
    std::string what;
    if (runs_[s]->Load(&st, &what)) {
      heap_.push_back(s);
    } else if (!st.ok() || !what.empty()) {
      return Fail(st, runs_[s]->path(), what.empty() ? "read" : what);
    }
  }
  if (!items_.empty()) heap_.push_back(runs_.size());
  std::make_heap(heap_.begin(), heap_.end(), [&](size_t a, size_t b) { return After(a, b); });
  return true;
}

bool RunSorter::Next(std::span<const uint8_t>* key, std::span<const uint8_t>* rest) {
  if (failed()) return false;
  if (!reading_ && !StartReading()) return false;
  const auto after = [&](size_t a, size_t b) { return After(a, b); };
  if (last_ != SIZE_MAX) {
    bool more = false;
    if (last_ == runs_.size()) {
      more = ++memory_next_ < items_.size();
    } else {
      IoStatus st;
      std::string what;
      more = runs_[last_]->Load(&st, &what);
      if (!more && (!st.ok() || !what.empty())) return Fail(st, runs_[last_]->path(), what.empty() ? "read" : what);
    }
    if (more) {
      heap_.push_back(last_);
      std::push_heap(heap_.begin(), heap_.end(), after);
    }
    last_ = SIZE_MAX;
  }
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), after);
  last_ = heap_.back();
  heap_.pop_back();
  if (last_ == runs_.size()) {
    const Item& item = items_[memory_next_];
    *key = KeyOf(item);
    *rest = std::span<const uint8_t>(memory_).subspan(item.offset + item.key_length, item.rest_length);
  } else {
    *key = runs_[last_]->key();
    *rest = runs_[last_]->rest();
  }
  return true;
}

}  // namespace storage
