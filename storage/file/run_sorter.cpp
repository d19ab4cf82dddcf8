#include "storage/file/run_sorter.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "runtime/little_endian.h"

namespace storage {

namespace le = runtime::le;
namespace {

// The bytes written at a time in a run, and read back at a time: a merge
// reads every run at once (dozens of them for each of the eight keys of a
// bulk build), so each reads less.
constexpr size_t kRunBuffer = 64 * 1024;
constexpr size_t kRunReadBuffer = 16 * 1024;
constexpr size_t kItemHead = 8;

}  // namespace

int CompareByteStrings(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

uint64_t SortPrefix(std::span<const uint8_t> bytes) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < bytes.size() ? bytes[i] : 0);
  return p;
}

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
    std::vector<uint8_t>().swap(buffer_);  // the room for writing goes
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
        buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kRunReadBuffer, left)));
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

// A run being written: the batch it is made of, and how it went.
struct RunSorter::Writing {
  Batch batch;
  std::unique_ptr<Run> run;
  std::thread thread;
  IoStatus status;

  void Write() {
    batch.Sort();
    for (const Item& item : batch.items) {
      std::span<const uint8_t> all = std::span<const uint8_t>(batch.bytes).subspan(item.offset);
      status = run->Append(all.first(item.key_length), all.subspan(item.key_length, item.rest_length));
      if (!status.ok()) return;
    }
    status = run->Drain();
  }
};

RunSorter::~RunSorter() {
  if (writing_ != nullptr && writing_->thread.joinable()) writing_->thread.join();
}

bool RunSorter::Fail(IoStatus status, const std::string& path, std::string what) {
  if (status.ok()) status = IoStatus{kDosGeneralFailure, 0};
  failure_ = {status, path, std::move(what)};
  return false;
}

bool RunSorter::Add(std::span<const uint8_t> key, std::span<const uint8_t> rest) {
  if (failed()) return false;
  const size_t bytes = key.size() + rest.size();
  if (!held_.items.empty() &&
      held_.bytes.size() + bytes + (held_.items.size() + 1) * sizeof(Item) > memory_bytes_ && !Spill()) {
    return false;
  }
  const Item item{SortPrefix(key), static_cast<uint32_t>(held_.bytes.size()), static_cast<uint32_t>(key.size()),
                  static_cast<uint32_t>(rest.size()), static_cast<uint32_t>(held_.items.size())};
  held_.bytes.insert(held_.bytes.end(), key.begin(), key.end());
  held_.bytes.insert(held_.bytes.end(), rest.begin(), rest.end());
  held_.items.push_back(item);
  held_.sorted = false;
  ++added_;
  return true;
}

void RunSorter::Batch::Sort() {
  if (sorted) return;
  sorted = true;
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = CompareByteStrings(KeyOf(a), KeyOf(b));
    return c != 0 ? c < 0 : a.order < b.order;
  });
}

void RunSorter::SortHeld() { held_.Sort(); }

bool RunSorter::FinishWriting() {
  if (writing_ == nullptr) return true;
  if (writing_->thread.joinable()) writing_->thread.join();
  std::unique_ptr<Writing> done = std::move(writing_);
  if (!done->status.ok()) return Fail(done->status, done->run->path(), "write");
  runs_.push_back(std::move(done->run));
  return true;
}

bool RunSorter::Spill() {
  if (!FinishWriting()) return false;
  const std::string path = run_name_(runs_.size());
  std::unique_ptr<File> file;
  IoStatus st = CreateFresh(fs_, path, false, &file);
  if (!st.ok()) return Fail(st, path, "create");
  // Only the open file is needed: without its name nothing can be left
  // behind, whatever happens next.
  st = fs_.Remove(path);
  if (!st.ok()) return Fail(st, path, "remove");
  writing_ = std::make_unique<Writing>();
  writing_->run = std::make_unique<Run>(std::move(file), path);
  writing_->batch = std::move(held_);
  held_ = Batch{};
  held_.bytes.reserve(writing_->batch.bytes.capacity());
  held_.items.reserve(writing_->batch.items.capacity());
  try {
    writing_->thread = std::thread([w = writing_.get()] { w->Write(); });
  } catch (const std::system_error&) {
    writing_->Write();  // no thread to be had: here and now
  }
  return true;
}

bool RunSorter::After(size_t a, size_t b) const {
  const auto key = [&](size_t s) {
    return s == runs_.size() ? held_.KeyOf(held_.items[memory_next_]) : runs_[s]->key();
  };
  const int c = CompareByteStrings(key(a), key(b));
  return c != 0 ? c > 0 : a > b;  // equal keys: the earlier run first, the memory last
}

bool RunSorter::StartReading() {
  reading_ = true;
  if (!FinishWriting()) return false;
  held_.Sort();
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
  if (!held_.items.empty()) heap_.push_back(runs_.size());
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
      more = ++memory_next_ < held_.items.size();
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
    const Item& item = held_.items[memory_next_];
    *key = held_.KeyOf(item);
    *rest = std::span<const uint8_t>(held_.bytes).subspan(item.offset + item.key_length, item.rest_length);
  } else {
    *key = runs_[last_]->key();
    *rest = runs_[last_]->rest();
  }
  return true;
}

}  // namespace storage
