#include "storage/records/memory_table.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "runtime/little_endian.h"
#include "runtime/packed_decimal.h"
#include "storage/file/memory_pressure.h"

namespace storage {

namespace le = runtime::le;
namespace {

constexpr uint8_t kBlank = ' ';
constexpr int kLongestDecimal = 18;  // digits that an int64 holds

// A record's bytes, read as blank padded past `length`.
struct Bytes {
  const uint8_t* data;
  size_t length;
  uint8_t at(size_t i) const { return i < length ? data[i] : kBlank; }
};

int Sign(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

int CompareField(Bytes a, Bytes b, const FieldDeclaration& field) {
  const size_t from = field.offset;
  const size_t width = field.width;
  if (field.type == FieldType::kString) {
    for (size_t i = from; i < from + width; ++i) {
      if (a.at(i) != b.at(i)) return a.at(i) < b.at(i) ? -1 : 1;
    }
    return 0;
  }
  uint8_t left[16], right[16];  // CheckField keeps numeric widths within 16
  for (size_t i = 0; i < width; ++i) {
    left[i] = a.at(from + i);
    right[i] = b.at(from + i);
  }
  std::span<const uint8_t> l(left, width), r(right, width);
  switch (field.type) {
    case FieldType::kLong: return Sign(static_cast<int32_t>(le::Long(l, 0)), static_cast<int32_t>(le::Long(r, 0)));
    case FieldType::kShort: return Sign(static_cast<int16_t>(le::Word(l, 0)), static_cast<int16_t>(le::Word(r, 0)));
    case FieldType::kByte: return Sign(left[0], right[0]);
    case FieldType::kReal: {
      auto real = [](std::span<const uint8_t> s) { return std::bit_cast<double>(le::Quad(s, 0)); };
      return Sign(real(l), real(r));  // a NaN compares equal to everything
    }
    case FieldType::kDecimal:
      return Sign(runtime::DecodePackedDecimal(l, field.digits), runtime::DecodePackedDecimal(r, field.digits));
    case FieldType::kString: break;
  }
  return 0;
}

size_t NaturalWidth(const FieldDeclaration& field) {
  switch (field.type) {
    case FieldType::kLong: return 4;
    case FieldType::kShort: return 2;
    case FieldType::kByte: return 1;
    case FieldType::kReal: return 8;
    case FieldType::kDecimal:
      return field.digits >= 1 && field.digits <= kLongestDecimal ? (field.digits + 1u) / 2u : 0;
    case FieldType::kString: return field.width;
  }
  return 0;
}

}  // namespace

MemoryTable::MemoryTable(std::span<uint8_t> record) : record_(record) {}

MemoryTable::~MemoryTable() {
  for (Entry* entry = first_; entry != nullptr;) {
    Entry* next = entry->next;
    GiveBackMemory(entry);
    entry = next;
  }
}

void MemoryTable::Free() {
  runtime::SetErrorCode(runtime::kNoError);
  for (Entry* entry = first_; entry != nullptr;) {
    Entry* next = entry->next;
    GiveBackMemory(entry);
    entry = next;
  }
  first_ = last_ = current_ = hint_ = nullptr;
  count_ = 0;
  made_ = Made::kNone;
  pointer_ = 0;
  hint_position_ = 0;
}

size_t MemoryTable::KeptLength() const {
  size_t length = record_.size();
  while (length > 0 && record_[length - 1] == kBlank) --length;
  return length;
}

MemoryTable::Entry* MemoryTable::NewEntry() {
  size_t length = KeptLength();
  void* block = ReserveMemory(sizeof(Entry) + length);
  if (block == nullptr) return nullptr;
  Entry* entry = new (block) Entry{nullptr, nullptr, length};
  if (length > 0) std::memcpy(entry->data(), record_.data(), length);
  return entry;
}

void MemoryTable::Link(Entry* entry, int32_t position) {
  if (position > count_) {
    entry->prev = last_;
    entry->next = nullptr;
    (last_ != nullptr ? last_->next : first_) = entry;
    last_ = entry;
  } else {
    Entry* at = EntryAt(position);
    entry->prev = at->prev;
    entry->next = at;
    (at->prev != nullptr ? at->prev->next : first_) = entry;
    at->prev = entry;
  }
  ++count_;
  hint_ = entry;
  hint_position_ = position;
}

void MemoryTable::Unlink(Entry* entry) {
  (entry->prev != nullptr ? entry->prev->next : first_) = entry->next;
  (entry->next != nullptr ? entry->next->prev : last_) = entry->prev;
  --count_;
}

MemoryTable::Entry* MemoryTable::EntryAt(int32_t position) {
  // Start from the nearest of the first, the last and the hint.
  Entry* entry = first_;
  int32_t at = 1;
  int64_t distance = position - 1;
  if (count_ - position < distance) {
    entry = last_;
    at = count_;
    distance = count_ - position;
  }
  if (hint_ != nullptr) {
    int64_t from_hint = position > hint_position_ ? position - hint_position_ : hint_position_ - position;
    if (from_hint < distance) {
      entry = hint_;
      at = hint_position_;
    }
  }
  for (; at < position; ++at, ++walk_steps_) entry = entry->next;
  for (; at > position; --at, ++walk_steps_) entry = entry->prev;
  hint_ = entry;
  hint_position_ = position;
  return entry;
}

void MemoryTable::CopyToRecord(Entry* entry) {
  if (entry->length > 0) std::memcpy(record_.data(), entry->data(), entry->length);
  std::memset(record_.data() + entry->length, kBlank, record_.size() - entry->length);
}

void MemoryTable::CheckField(const FieldDeclaration& field, const char* statement) const {
  size_t natural = NaturalWidth(field);
  bool fits = field.offset + size_t{field.width} <= record_.size();
  if (!fits || natural == 0 || natural != field.width) {
    runtime::Halt(runtime::kInternalError, statement, 0,
                  "memory table field " + field.name + " (offset " + std::to_string(field.offset) + ", width " +
                      std::to_string(field.width) + ") does not fit the record of " + std::to_string(record_.size()) +
                      " bytes");
  }
}

int MemoryTable::CompareWithRecord(Entry* entry, const FieldDeclaration& field) const {
  return CompareField(Bytes{entry->data(), entry->length}, Bytes{record_.data(), record_.size()}, field);
}

int32_t MemoryTable::LowerBound(const FieldDeclaration& field) {
  int32_t low = 1, high = count_ + 1;  // the answer lies in [low, high]
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (CompareWithRecord(EntryAt(middle), field) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void MemoryTable::AddAt(int32_t position) {
  runtime::SetErrorCode(runtime::kNoError);
  if (count_ == std::numeric_limits<int32_t>::max()) {
    runtime::SetErrorCode(runtime::kInsufficientMemory);
    return;
  }
  Entry* entry = NewEntry();
  if (entry == nullptr) {
    runtime::SetErrorCode(runtime::kInsufficientMemory);
    return;
  }
  if (position < 1 || position > count_) position = count_ + 1;
  Link(entry, position);
  current_ = entry;
  made_ = Made::kAdded;
  pointer_ = position;
}

void MemoryTable::Add() { AddAt(count_ + 1); }

void MemoryTable::Add(int32_t position) { AddAt(position); }

void MemoryTable::Add(const FieldDeclaration& field) {
  CheckField(field, "ERROR IN ADD");
  int32_t position = LowerBound(field);
  while (position <= count_ && CompareWithRecord(EntryAt(position), field) == 0) ++position;
  AddAt(position);
}

void MemoryTable::Get(int32_t position) {
  runtime::SetErrorCode(runtime::kNoError);
  if (position < 1 || position > count_) {
    runtime::SetErrorCode(runtime::kEntryNotFound);
    current_ = nullptr;
    made_ = Made::kNone;
    pointer_ = 1;
    return;
  }
  Entry* entry = EntryAt(position);
  CopyToRecord(entry);
  current_ = entry;
  made_ = Made::kFetched;
  pointer_ = position;
}

void MemoryTable::Get(const FieldDeclaration& field) {
  runtime::SetErrorCode(runtime::kNoError);
  CheckField(field, "ERROR FROM GET");
  current_ = nullptr;
  made_ = Made::kNone;
  int32_t position = count_ == 0 ? 1 : LowerBound(field);
  if (position > count_) {
    runtime::SetErrorCode(runtime::kEntryNotAvailable);
    pointer_ = 0;
    return;
  }
  Entry* entry = EntryAt(position);
  pointer_ = position;
  if (CompareWithRecord(entry, field) != 0) {
    runtime::SetErrorCode(runtime::kEntryNotFound);
    return;
  }
  CopyToRecord(entry);
  current_ = entry;
  made_ = Made::kFetched;
}

void MemoryTable::Put() {
  runtime::SetErrorCode(runtime::kNoError);
  if (current_ == nullptr || made_ == Made::kNone) {
    runtime::SetErrorCode(runtime::kEntryNotAvailable);
    return;
  }
  size_t length = KeptLength();
  if (length != current_->length) {
    Entry* replacement = NewEntry();
    if (replacement == nullptr) {
      runtime::SetErrorCode(runtime::kInsufficientMemory);
      return;
    }
    replacement->prev = current_->prev;
    replacement->next = current_->next;
    (current_->prev != nullptr ? current_->prev->next : first_) = replacement;
    (current_->next != nullptr ? current_->next->prev : last_) = replacement;
    if (hint_ == current_) hint_ = replacement;
    GiveBackMemory(current_);
    current_ = replacement;
  } else if (length > 0) {
    std::memcpy(current_->data(), record_.data(), length);
  }
  made_ = Made::kRewritten;
}

void MemoryTable::Delete() {
  runtime::SetErrorCode(runtime::kNoError);
  if (current_ == nullptr || (made_ != Made::kFetched && made_ != Made::kAdded)) {
    runtime::SetErrorCode(runtime::kEntryNotAvailable);
    return;
  }
  Entry* gone = current_;
  // The walk hint moves to the entry that takes the deleted one's place, or
  // to the one before it when the last entry goes.
  if (gone->next != nullptr) {
    hint_ = gone->next;
    hint_position_ = pointer_;
  } else {
    hint_ = gone->prev;
    hint_position_ = pointer_ - 1;
  }
  Unlink(gone);
  GiveBackMemory(gone);
  current_ = nullptr;
  made_ = Made::kNone;
}

void MemoryTable::Sort(const FieldDeclaration& field) {
  runtime::SetErrorCode(runtime::kNoError);
  CheckField(field, "ERROR IN SORT");
  current_ = nullptr;
  made_ = Made::kNone;
  pointer_ = 0;
  hint_ = nullptr;
  hint_position_ = 0;
  if (count_ < 2) return;

  // Bottom-up merge sort of the list: runs of `run` entries are merged in
  // pairs, doubling `run` until one merge covers the whole list. Taking from
  // the left run on equal fields keeps equal entries in their present order.
  auto compare = [&field](Entry* a, Entry* b) {
    return CompareField(Bytes{a->data(), a->length}, Bytes{b->data(), b->length}, field);
  };
  Entry* list = first_;
  for (size_t run = 1;; run *= 2) {
    Entry* left = list;
    Entry* tail = nullptr;
    list = nullptr;
    int merges = 0;
    while (left != nullptr) {
      ++merges;
      Entry* right = left;
      size_t left_size = 0;
      while (left_size < run && right != nullptr) {
        ++left_size;
        right = right->next;
      }
      size_t right_size = run;
      while (left_size > 0 || (right_size > 0 && right != nullptr)) {
        Entry* taken;
        if (left_size == 0) {
          taken = right;
          right = right->next;
          --right_size;
        } else if (right_size == 0 || right == nullptr || compare(left, right) <= 0) {
          taken = left;
          left = left->next;
          --left_size;
        } else {
          taken = right;
          right = right->next;
          --right_size;
        }
        (tail != nullptr ? tail->next : list) = taken;
        taken->prev = tail;
        tail = taken;
      }
      left = right;
    }
    tail->next = nullptr;
    if (merges <= 1) {
      first_ = list;
      last_ = tail;
      return;
    }
  }
}

}  // namespace storage
