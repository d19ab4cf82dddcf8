#include "storage/file_statements.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "runtime/break_flag.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/memory_pressure.h"
#include "storage/read_cache.h"

namespace storage {
namespace {

using runtime::SetErrorCode;

// A GET, ADD, SET, BUFFER or RECORDS on a closed file opens it; a failure
// of that open ends the program.
void AutoOpen(FileState& f, const char* statement) {
  if (f.open) return;
  int rc = OpenDataFile(f);
  if (rc == 0) return;
  // The report names the file that failed: the data file, its memo file or
  // one of its key files.
  runtime::Halt(rc, statement, 0, f.failed_path.empty() ? f.decl.name : f.failed_path);
}

KeyFile& KeyOf(FileState& f, int key, const char* statement) {
  if (key < 1 || key > static_cast<int>(f.decl.keys.size()) || !f.open ||
      f.keys.size() != f.decl.keys.size()) {
    runtime::Halt(runtime::kInvalidRecordDeclaration, statement);
  }
  return *f.keys[key - 1].file;
}

void ClearSequenceFlags(FileState& f) {
  f.eof = f.bof = false;
  f.start_pending = false;
  f.read_forward = f.read_backward = false;
}

bool InKeyOrder(const FileState& f) { return f.sequence == Sequence::kKeyOrder; }

KeyFile& SequenceKey(FileState& f) { return *f.keys[f.sequence_key - 1].file; }

// Reads record n of a key entry; an entry naming a slot that holds no live
// record means the key file disagrees with the data file.
void ReadKeyedRecord(FileState& f, uint32_t n) {
  if (n == 0 || n > f.header.slots || !ReadSlot(f, n)) {
    runtime::Halt(runtime::kKeyFileMustBeRebuilt, f.keys[f.sequence_key - 1].path, 0,
                  "key entry names a record that is not in the data file");
  }
  f.current = n;
  f.current_valid = true;
}

// Cursor upkeep: when a change touched the leaf of the position, find the
// position again by its value and record number before moving.
void Refind(FileState& f) {
  if (!f.cursor_moved) return;
  f.cursor_moved = false;
  if (!InKeyOrder(f) || f.position_empty || f.start_pending) return;
  KeyFile& k = SequenceKey(f);
  KeyCursor c;
  SeekResult r = k.Seek(f.cursor.value, f.cursor.record, &c);
  if (c.leaf == 0) {
    f.position_empty = true;
    return;
  }
  if (r == SeekResult::kExact) {
    f.cursor.leaf = c.leaf;
    f.cursor.index = c.index;
  } else if (r == SeekResult::kGreater) {
    // The entry at the position is gone: the one now in its place is what
    // NEXT reads, and PREVIOUS reads the one before it.
    f.cursor = std::move(c);
    f.read_forward = true;
    f.read_backward = false;
  } else {
    f.cursor = std::move(c);
    f.read_forward = false;
    f.read_backward = true;
  }
}

void MarkMovedLeaves(FileState& f, const KeyChanges& changes) {
  if (!InKeyOrder(f) || f.position_empty || f.start_pending) return;
  auto touches = [&](const std::vector<uint32_t>& leaves) {
    return std::find(leaves.begin(), leaves.end(), f.cursor.leaf) != leaves.end();
  };
  for (const auto& [key, r] : changes.inserts) {
    if (key == f.sequence_key && touches(r.changed_leaves)) f.cursor_moved = true;
  }
  for (const auto& [key, r] : changes.deletes) {
    if (key == f.sequence_key && touches(r.changed_leaves)) f.cursor_moved = true;
  }
}

// After ADD and PUT: EOF and BOF say whether the position's record is the
// key's last and first.
void RecomputeEnds(FileState& f) {
  if (!InKeyOrder(f) || f.position_empty || f.start_pending) return;
  KeyFile& k = SequenceKey(f);
  f.eof = f.cursor.record == k.last_record();
  f.bof = f.cursor.record == k.first_record();
}

// A key without duplicates that already holds `value` refuses it.
bool CreatesDuplicate(FileState& f, bool only_changed) {
  std::vector<uint8_t> value;
  for (size_t i = 0; i < f.keys.size(); ++i) {
    KeyFile& k = *f.keys[i].file;
    if (k.allows_duplicates()) continue;
    k.BuildValue(f.record, &value);
    if (only_changed && value == f.keys[i].saved) continue;
    if (k.LeavesOut(value)) continue;
    KeyCursor c;
    if (k.SeekFirstAtOrAbove(value, &c) == SeekResult::kExact) return true;
  }
  return false;
}

// DELETE in key order: the removed entry moves a position that lies in the
// same leaf at or after it. A position that moves off the removed entry
// reads in one direction only: NEXT the entry that followed it, PREVIOUS
// the one before it.
void MovePositionAfterDelete(FileState& f, const KeyDeleteReport& r, uint32_t old_first,
                             uint32_t old_last, uint32_t deleted) {
  if (!r.deleted || f.position_empty || f.start_pending) return;
  KeyFile& k = SequenceKey(f);
  if (r.leaf == f.cursor.leaf && f.cursor.index >= r.index) {
    const bool at_removed = f.cursor.index == r.index;
    KeyCursor c;
    if (r.leaf_emptied) {
      // The leaf is gone: the first entry of the next leaf, or else the
      // last entry of the previous one.
      SeekResult s = k.Seek(f.cursor.value, f.cursor.record, &c);
      if (c.leaf == 0) {
        f.position_empty = true;
        f.eof = f.bof = true;
        return;
      }
      f.cursor = std::move(c);
      f.read_backward = s == SeekResult::kPastEnd;
      f.read_forward = !f.read_backward;
    } else if (f.cursor.index == 0) {
      // The position was the removed entry: index 0 now holds the one after.
      k.Seek(f.cursor.value, f.cursor.record, &c);
      f.cursor = std::move(c);
      f.read_forward = true;
      f.read_backward = false;
    } else if (at_removed) {
      c.leaf = r.leaf;
      c.index = r.index;
      if (!k.Prev(&c)) return;
      f.cursor = std::move(c);
      f.read_backward = true;
      f.read_forward = false;
    } else {
      f.cursor.index -= 1;
      f.read_backward = true;
    }
    f.cursor_moved = false;
  }
  // Moved or not, a position that now stands on the key's new last (first)
  // entry is at the end (start).
  if (old_last == deleted && f.cursor.record == k.last_record()) f.eof = true;
  if (old_first == deleted && f.cursor.record == k.first_record()) f.bof = true;
}

void NextInRecordOrder(FileState& f) {
  uint32_t n = f.start_pending ? 1 : (f.read_forward ? f.position : f.position + 1);
  for (; n >= 1 && n <= f.header.slots; ++n) {
    if (ReadSlot(f, n, ReadAhead::kForward)) break;
  }
  if (n < 1 || n > f.header.slots) {
    SetErrorCode(runtime::kRecordNotAvailable);
    f.eof = true;
    f.read_backward = true;
    return;
  }
  f.start_pending = f.read_forward = false;
  f.position = n;
  f.current = n;
  f.current_valid = true;
  f.eof = n == f.header.highest;
}

void PreviousInRecordOrder(FileState& f) {
  uint32_t n = f.start_pending ? f.header.highest : (f.read_backward ? f.position : f.position - 1);
  if (!f.start_pending && !f.read_backward && f.position == 0) n = 0;
  for (; n >= 1 && n <= f.header.slots; --n) {
    if (ReadSlot(f, n, ReadAhead::kBackward)) break;
  }
  if (n < 1 || n > f.header.slots) {
    SetErrorCode(runtime::kRecordNotAvailable);
    f.bof = true;
    f.read_forward = true;
    return;
  }
  f.start_pending = f.read_backward = false;
  f.position = n;
  f.current = n;
  f.current_valid = true;
  f.bof = n == f.header.lowest;
}

void NextInKeyOrder(FileState& f) {
  KeyFile& k = SequenceKey(f);
  KeyCursor c = f.cursor;
  bool found;
  if (f.start_pending) {
    found = k.First(&c);
  } else if (f.position_empty) {
    found = false;
  } else if (f.read_forward) {
    found = true;
  } else {
    found = k.Next(&c);
  }
  if (!found) {
    SetErrorCode(runtime::kRecordNotAvailable);
    f.eof = true;
    f.read_backward = true;
    return;
  }
  ReadKeyedRecord(f, c.record);
  f.cursor = std::move(c);
  // The value comes from the record read: a position that SET by value
  // left on the entry found still held the value sought.
  f.cursor.value = f.keys[f.sequence_key - 1].saved;
  f.position_empty = false;
  f.start_pending = f.read_forward = false;
  f.eof = f.cursor.record == k.last_record();
}

void PreviousInKeyOrder(FileState& f) {
  KeyFile& k = SequenceKey(f);
  KeyCursor c = f.cursor;
  bool found;
  if (f.start_pending) {
    found = k.Last(&c);
  } else if (f.position_empty) {
    found = false;
  } else if (f.read_backward) {
    found = true;
  } else {
    found = k.Prev(&c);
  }
  if (!found) {
    SetErrorCode(runtime::kRecordNotAvailable);
    f.bof = true;
    f.read_forward = true;
    return;
  }
  ReadKeyedRecord(f, c.record);
  f.cursor = std::move(c);
  f.cursor.value = f.keys[f.sequence_key - 1].saved;
  f.position_empty = false;
  f.start_pending = f.read_backward = false;
  f.bof = f.cursor.record == k.first_record();
}

}  // namespace

int Open(FileState& f) { return OpenDataFile(f); }

int Create(FileState& f) { return CreateDataFile(f); }

void Get(FileState& f, int32_t number) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR FROM GET");
  runtime::CheckBreak();
  f.current_valid = false;
  if (f.live_records() == 0 || number < 1 || static_cast<uint32_t>(number) > f.header.slots ||
      !ReadSlot(f, static_cast<uint32_t>(number))) {
    SetErrorCode(runtime::kRecordNotFound);
    return;
  }
  f.current = static_cast<uint32_t>(number);
  f.current_valid = true;
}

void GetByKey(FileState& f, int key) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR FROM GET");
  KeyFile& k = KeyOf(f, key, "ERROR FROM GET");
  runtime::CheckBreak();
  f.current_valid = false;
  std::vector<uint8_t> value;
  k.BuildValue(f.record, &value);
  KeyCursor c;
  if (k.entries() == 0 || k.SeekFirstAtOrAbove(value, &c) != SeekResult::kExact) {
    SetErrorCode(runtime::kRecordNotFound);
    return;
  }
  if (c.record == 0 || c.record > f.header.slots || !ReadSlot(f, c.record)) {
    runtime::Halt(runtime::kKeyFileMustBeRebuilt, f.keys[key - 1].path, 0,
                  "key entry names a record that is not in the data file");
  }
  f.current = c.record;
  f.current_valid = true;
}

void Put(FileState& f) {
  SetErrorCode(0);
  if (!f.open || !f.current_valid) {
    SetErrorCode(runtime::kRecordNotAvailable);
    return;
  }
  if (CreatesDuplicate(f, true)) {
    SetErrorCode(runtime::kCreatesDuplicateKey);
    return;
  }
  KeyChanges changes;
  RewriteRecord(f, &changes);
  MarkMovedLeaves(f, changes);
  if (InKeyOrder(f) && std::find(changes.changed_keys.begin(), changes.changed_keys.end(),
                                 f.sequence_key) != changes.changed_keys.end()) {
    RecomputeEnds(f);
  }
}

void Add(FileState& f) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN ADD");
  if (CreatesDuplicate(f, false)) {
    SetErrorCode(runtime::kCreatesDuplicateKey);
    return;
  }
  KeyChanges changes;
  AddRecord(f, &changes);
  MarkMovedLeaves(f, changes);
  RecomputeEnds(f);
}

void Delete(FileState& f) {
  SetErrorCode(0);
  if (!f.open || !f.current_valid || (f.prefix[0] & kSlotDeleted)) {
    SetErrorCode(runtime::kRecordNotAvailable);
    return;
  }
  const uint32_t n = f.current;
  const uint32_t old_highest = f.header.highest;
  const uint32_t old_lowest = f.header.lowest;
  uint32_t old_first = 0, old_last = 0;
  if (InKeyOrder(f)) {
    old_first = SequenceKey(f).first_record();
    old_last = SequenceKey(f).last_record();
  }
  if (InKeyOrder(f)) Refind(f);
  KeyChanges changes;
  DeleteRecord(f, &changes);
  if (f.sequence == Sequence::kRecordOrder && !f.start_pending) {
    if (n == old_highest && f.position >= f.header.highest) f.eof = true;
    if (n == old_lowest && (f.header.lowest == 0 || f.position <= f.header.lowest)) f.bof = true;
  } else if (InKeyOrder(f)) {
    for (const auto& [key, r] : changes.deletes) {
      if (key == f.sequence_key) MovePositionAfterDelete(f, r, old_first, old_last, n);
    }
  }
}

void SetKey(FileState& f, int key) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN SET");
  KeyFile& k = KeyOf(f, key, "ERROR IN SET");
  ClearSequenceFlags(f);
  f.sequence = Sequence::kKeyOrder;
  f.sequence_key = key;
  f.cursor = KeyCursor{};
  f.cursor_moved = false;
  if (k.entries() == 0) {
    f.eof = f.bof = true;
    f.position_empty = true;
    return;
  }
  f.position_empty = false;
  f.start_pending = f.read_forward = f.read_backward = true;
}

void SetKeyValue(FileState& f, int key) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN SET");
  KeyFile& k = KeyOf(f, key, "ERROR IN SET");
  ClearSequenceFlags(f);
  f.sequence = Sequence::kKeyOrder;
  f.sequence_key = key;
  f.cursor_moved = false;
  std::vector<uint8_t> value;
  k.BuildValue(f.record, &value);
  KeyCursor c;
  SeekResult r = k.entries() == 0 ? SeekResult::kPastEnd : k.SeekFirstAtOrAbove(value, &c);
  if (k.entries() == 0 || c.leaf == 0) {
    f.eof = f.bof = true;
    f.position_empty = true;
    f.cursor = KeyCursor{};
    return;
  }
  f.position_empty = false;
  f.cursor = std::move(c);
  if (r == SeekResult::kPastEnd) {
    f.eof = true;
    f.read_backward = true;
  } else {
    f.read_forward = true;
    f.read_backward = r == SeekResult::kExact;
    f.bof = f.cursor.record == k.first_record() && r != SeekResult::kExact;
  }
  // The position keeps the value sought, so that finding it again after a
  // change keeps the meaning of this SET.
  f.cursor.value = std::move(value);
}

void SetFile(FileState& f) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN SET");
  ClearSequenceFlags(f);
  f.sequence = Sequence::kRecordOrder;
  f.sequence_key = 0;
  f.cursor_moved = false;
  if (f.live_records() == 0) {
    f.eof = f.bof = true;
    f.position = 0;
    return;
  }
  f.position = 1;
  f.start_pending = f.read_forward = f.read_backward = true;
}

void Next(FileState& f) {
  SetErrorCode(0);
  if (!f.open) {
    SetErrorCode(runtime::kRecordNotAvailable);
    return;
  }
  runtime::CheckBreak();
  f.eof = f.bof = false;
  f.current_valid = false;
  f.read_backward = false;
  if (f.sequence == Sequence::kRecordOrder) {
    NextInRecordOrder(f);
  } else if (InKeyOrder(f)) {
    Refind(f);
    f.read_backward = false;
    NextInKeyOrder(f);
  } else {
    SetErrorCode(runtime::kRecordNotAvailable);
    f.eof = true;
  }
}

void Previous(FileState& f) {
  SetErrorCode(0);
  if (!f.open) {
    SetErrorCode(runtime::kRecordNotAvailable);
    return;
  }
  runtime::CheckBreak();
  f.eof = f.bof = false;
  f.current_valid = false;
  f.read_forward = false;
  if (f.sequence == Sequence::kRecordOrder) {
    PreviousInRecordOrder(f);
  } else if (InKeyOrder(f)) {
    Refind(f);
    f.read_forward = false;
    PreviousInKeyOrder(f);
  } else {
    SetErrorCode(runtime::kRecordNotAvailable);
    f.bof = true;
  }
}

void Skip(FileState& f, int32_t count) {
  SetErrorCode(0);
  if (!f.open || count == 0) return;
  if (f.live_records() == 0) {
    f.eof = f.bof = true;
    return;
  }
  if (!InKeyOrder(f)) return;
  Refind(f);
  f.eof = f.bof = false;
  f.read_forward = f.read_backward = false;
  KeyFile& k = SequenceKey(f);
  if (k.entries() == 0) {
    f.eof = f.bof = true;
    f.position_empty = true;
    return;
  }
  if (f.position_empty) f.start_pending = true;
  if (count > 0) {
    int64_t steps = count;
    if (f.start_pending) {
      k.First(&f.cursor);
      f.start_pending = false;
      --steps;
    }
    for (; steps > 0; --steps) {
      if (!k.Next(&f.cursor)) {
        f.start_pending = true;
        break;
      }
    }
    f.eof = f.cursor.record == k.last_record();
  } else {
    int64_t steps = -int64_t{count};
    if (f.start_pending) {
      k.Last(&f.cursor);
      f.start_pending = false;
    }
    for (; steps > 0; --steps) {
      if (!k.Prev(&f.cursor)) {
        f.start_pending = true;
        break;
      }
    }
    f.bof = f.cursor.record == k.first_record();
  }
  f.position_empty = false;
}

int32_t Eof(FileState& f) {
  SetErrorCode(0);
  return (!f.open || f.live_records() == 0 || f.eof) ? 1 : 0;
}

int32_t Bof(FileState& f) {
  SetErrorCode(0);
  return (!f.open || f.live_records() == 0 || f.bof) ? 1 : 0;
}

int32_t Pointer(FileState& f) {
  SetErrorCode(0);
  return (f.open && f.current_valid) ? static_cast<int32_t>(f.current) : 0;
}

int32_t Records(FileState& f) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN RECORDS");
  return static_cast<int32_t>(f.live_records());
}

int32_t RecordsOfKey(FileState& f, int key) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN RECORDS");
  return static_cast<int32_t>(KeyOf(f, key, "ERROR IN RECORDS").entries());
}

void Buffer(FileState& f, double amount) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN BUFFER");
  if (!(amount > 0)) return;
  f.cache.Release();
  const uint32_t slots = f.header.slots;
  const size_t slot_length = f.header.slot_length;
  double count;
  if (amount <= 1) {
    count = std::floor(amount * slots);
  } else if (amount <= 1000) {
    count = std::floor(amount);
  } else {
    count = std::floor(std::floor(amount) / static_cast<double>(slot_length));
  }
  const size_t held = CacheMemoryHeld();
  const size_t free = CacheMemoryLimit() > held ? CacheMemoryLimit() - held : 0;
  count = std::min({count, static_cast<double>(free / slot_length), static_cast<double>(slots)});
  if (count < 1 || slots == 0) return;
  const uint32_t n = static_cast<uint32_t>(count);
  // Other caches give back their records before this one reports error 8.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      f.cache.Reserve(n, slot_length);
      return;
    } catch (const std::bad_alloc&) {
      f.cache.Release();
      if (attempt == 0) ReleaseCacheMemory();
    }
  }
  SetErrorCode(runtime::kInsufficientMemory);
}

void Flush(FileState& f) {
  SetErrorCode(0);
  f.cache.Release();
}

void Clear(FileState& f) {
  SetErrorCode(0);
  std::fill(f.record.begin(), f.record.end(), 0);
  for (const FieldDeclaration& fd : f.decl.fields) {
    if (fd.type != FieldType::kString) continue;
    std::fill_n(f.record.begin() + fd.offset, fd.width, ' ');
  }
  std::fill(f.memo.begin(), f.memo.end(), ' ');
}

}  // namespace storage
