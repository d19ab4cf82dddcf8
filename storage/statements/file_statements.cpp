#include "storage/statements/file_statements.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "runtime/break_flag.h"
#include "runtime/error_codes.h"
#include "runtime/halt.h"
#include "storage/file/memory_pressure.h"
#include "storage/records/read_cache.h"

namespace storage {
namespace {

using runtime::SetErrorCode;

// A GET, ADD, SET, BUFFER or RECORDS on a closed file opens it; a failure
// of that open ends the program.
void AutoOpen(FileState& f, const char* statement) {
  if (f.files.open) return;
  int rc = OpenDataFile(f);
  if (rc == 0) return;
  // The report names the file that failed: the data file, its memo file or
  // one of its key files.
  runtime::Halt(rc, statement, rc == runtime::kSharingViolation ? kDosSharingViolation : 0,
                f.files.failed_path.empty() ? f.decl.name : f.files.failed_path);
}

KeyFile& KeyOf(FileState& f, int key, const char* statement) {
  if (key < 1 || key > static_cast<int>(f.decl.keys.size()) || !f.files.open ||
      f.files.keys.size() != f.decl.keys.size()) {
    runtime::Halt(runtime::kInvalidRecordDeclaration, statement);
  }
  return *f.files.keys[key - 1].file;
}

KeyState& SequenceKeyState(FileState& f) { return f.files.keys[f.position.key - 1]; }

KeyFile& SequenceKey(FileState& f) { return *SequenceKeyState(f).file; }

// The key of the sequence in key order, else nullptr.
KeyFile* SequenceKeyOrNull(FileState& f) { return f.position.InKeyOrder() ? &SequenceKey(f) : nullptr; }

// SET: a new sequence with EOF, BOF, start-pending and both read-at-position
// flags cleared.
void StartSequence(FileState& f, Sequence sequence, int key) {
  ReadingPosition& pos = f.position;
  pos.sequence = sequence;
  pos.key = key;
  pos.eof = pos.bof = false;
  pos.state = PositionState::kSteps;
}

// SET(key) and SET(key, key): opens the file when it is closed and starts
// key order through `key`.
KeyFile& StartKeySequence(FileState& f, int key) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN SET");
  KeyFile& k = KeyOf(f, key, "ERROR IN SET");
  StartSequence(f, Sequence::kKeyOrder, key);
  return k;
}

// An empty key: no position, EOF and BOF true.
void NoPosition(ReadingPosition& pos) {
  pos.eof = pos.bof = true;
  pos.state = PositionState::kNone;
  pos.cursor = KeyCursor{};
}

// Reads record n of a key entry; an entry naming a slot that holds no live
// record means the key file disagrees with the data file.
void ReadKeyedRecord(FileState& f, uint32_t n, std::span<const uint32_t> next = {}) {
  if (n == 0 || n > f.files.header.slots || !ReadSlot(f, n, ReadAhead::kNone, next)) {
    runtime::Halt(runtime::kKeyFileMustBeRebuilt, SequenceKeyState(f).path, 0,
                  "key entry names a record that is not in the data file");
  }
  f.current.number = n;
  f.current.valid = true;
}

// A key without duplicates that already holds `value` refuses it.
bool CreatesDuplicate(FileState& f, bool only_changed) {
  std::vector<uint8_t> value;
  for (size_t i = 0; i < f.files.keys.size(); ++i) {
    KeyFile& k = *f.files.keys[i].file;
    if (k.allows_duplicates()) continue;
    k.BuildValue(f.record, &value);
    if (only_changed && value == SavedKeyValue(f, i)) continue;
    if (k.LeavesOut(value)) continue;
    KeyCursor c;
    if (k.SeekFirstAtOrAbove(value, &c) == SeekResult::kExact) return true;
  }
  return false;
}

// NEXT or PREVIOUS at the end of the sequence: the position stays, and the
// move the other way reads the entry at it again.
void EndOfSequence(ReadingPosition& pos, Direction d) {
  SetErrorCode(runtime::kRecordNotAvailable);
  pos.End(d) = true;
  pos.SetReadsHere(Opposite(d), true);
}

// NEXT (forward) or PREVIOUS (backward) in record order: from the position,
// or from record 1 (the highest live record) when start-pending, to the
// next live slot in that direction.
void StepInRecordOrder(FileState& f, Direction d) {
  ReadingPosition& pos = f.position;
  const bool forward = d == Direction::kForward;
  uint32_t n;
  if (pos.state == PositionState::kStartPending) {
    n = forward ? 1 : f.files.header.highest;
  } else if (pos.ReadsHere(d)) {
    n = pos.record;
  } else if (forward) {
    n = pos.record + 1;
  } else {
    n = pos.record == 0 ? 0 : pos.record - 1;
  }
  const ReadAhead ahead = forward ? ReadAhead::kForward : ReadAhead::kBackward;
  for (; n >= 1 && n <= f.files.header.slots; n = forward ? n + 1 : n - 1) {
    if (ReadSlot(f, n, ahead)) break;
  }
  if (n < 1 || n > f.files.header.slots) {
    EndOfSequence(pos, d);
    return;
  }
  pos.state = PositionState::kSteps;
  pos.record = n;
  f.current.number = n;
  f.current.valid = true;
  pos.End(d) = n == (forward ? f.files.header.highest : f.files.header.lowest);
}

// NEXT (forward) or PREVIOUS (backward) in key order: the next entry in
// that direction, or the first (last) one when start-pending. A step fills
// the position from its entry; a position that reads here takes the value
// of its entry afterwards, since one that SET by value left on the entry
// found still holds the value sought.
void StepInKeyOrder(FileState& f, Direction d) {
  ReadingPosition& pos = f.position;
  const bool forward = d == Direction::kForward;
  KeyFile& k = SequenceKey(f);
  // The cursor primitives leave the cursor as it was when they find nothing.
  KeyCursor& c = pos.cursor;
  bool found;
  bool stepped = true;  // the cursor was filled from its entry
  if (pos.state == PositionState::kStartPending) {
    found = forward ? k.First(&c) : k.Last(&c);
  } else if (pos.state == PositionState::kNone) {
    found = false;
  } else if (pos.ReadsHere(d)) {
    found = true;
    stepped = false;
  } else {
    found = forward ? k.Next(&c) : k.Prev(&c);
  }
  if (!found) {
    EndOfSequence(pos, d);
    return;
  }
  ReadKeyedRecord(f, c.record, stepped ? k.RecordsAhead(c, forward) : std::span<const uint32_t>{});
  if (!stepped && !k.EntryValue(c, &c.value)) c.value = SavedKeyValue(f, static_cast<size_t>(pos.key - 1));
  pos.state = PositionState::kSteps;
  pos.End(d) = pos.cursor.record == (forward ? k.last_record() : k.first_record());
}

// NEXT and PREVIOUS.
void Move(FileState& f, Direction d) {
  SetErrorCode(0);
  if (!f.files.open) {
    SetErrorCode(runtime::kRecordNotAvailable);
    return;
  }
  runtime::CheckBreak();
  ReadingPosition& pos = f.position;
  pos.eof = pos.bof = false;
  f.current.valid = false;
  if (pos.sequence == Sequence::kRecordOrder) {
    pos.SetReadsHere(Opposite(d), false);
    StepInRecordOrder(f, d);
  } else if (pos.InKeyOrder()) {
    pos.Refind(SequenceKey(f));
    pos.SetReadsHere(Opposite(d), false);
    StepInKeyOrder(f, d);
  } else {
    SetErrorCode(runtime::kRecordNotAvailable);
    pos.End(d) = true;
  }
}

}  // namespace

int Open(FileState& f) { return OpenDataFile(f); }

int Create(FileState& f) { return CreateDataFile(f); }

void Get(FileState& f, int32_t number) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR FROM GET");
  runtime::CheckBreak();
  f.current.valid = false;
  if (f.files.live_records() == 0 || number < 1 || static_cast<uint32_t>(number) > f.files.header.slots ||
      !ReadSlot(f, static_cast<uint32_t>(number))) {
    SetErrorCode(runtime::kRecordNotFound);
    return;
  }
  f.current.number = static_cast<uint32_t>(number);
  f.current.valid = true;
}

void GetByKey(FileState& f, int key) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR FROM GET");
  KeyFile& k = KeyOf(f, key, "ERROR FROM GET");
  runtime::CheckBreak();
  f.current.valid = false;
  std::vector<uint8_t> value;
  k.BuildValue(f.record, &value);
  KeyCursor c;
  if (k.entries() == 0 || k.SeekFirstAtOrAbove(value, &c) != SeekResult::kExact) {
    SetErrorCode(runtime::kRecordNotFound);
    return;
  }
  if (c.record == 0 || c.record > f.files.header.slots || !ReadSlot(f, c.record)) {
    runtime::Halt(runtime::kKeyFileMustBeRebuilt, f.files.keys[key - 1].path, 0,
                  "key entry names a record that is not in the data file");
  }
  f.current.number = c.record;
  f.current.valid = true;
}

void Put(FileState& f) {
  SetErrorCode(0);
  if (!f.files.open || !f.current.valid) {
    SetErrorCode(runtime::kRecordNotAvailable);
    return;
  }
  if (CreatesDuplicate(f, true)) {
    SetErrorCode(runtime::kCreatesDuplicateKey);
    return;
  }
  KeyFile* key = SequenceKeyOrNull(f);
  // RewriteRecord keeps each key's saved value equal to the record's.
  const size_t k = static_cast<size_t>(f.position.key - 1);
  const std::vector<uint8_t> value_before = key ? SavedKeyValue(f, k) : std::vector<uint8_t>{};
  RewriteRecord(f);
  if (key && SavedKeyValue(f, k) != value_before) f.position.FollowWrite(*key);
}

void Add(FileState& f) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN ADD");
  if (CreatesDuplicate(f, false)) {
    SetErrorCode(runtime::kCreatesDuplicateKey);
    return;
  }
  AddRecord(f);
  if (KeyFile* key = SequenceKeyOrNull(f)) f.position.FollowWrite(*key);
}

void Delete(FileState& f) {
  SetErrorCode(0);
  if (!f.files.open || !f.current.valid || (f.current.prefix[0] & kSlotDeleted)) {
    SetErrorCode(runtime::kRecordNotAvailable);
    return;
  }
  const uint32_t n = f.current.number;
  KeyFile* key = SequenceKeyOrNull(f);
  const DataHeader& h = f.files.header;
  const BeforeDelete before = f.position.PrepareDelete(h.highest, h.lowest, key);
  DeleteRecord(f);
  f.position.FollowDelete(before, n, h.highest, h.lowest, key);
}

void SetKey(FileState& f, int key) {
  KeyFile& k = StartKeySequence(f, key);
  ReadingPosition& pos = f.position;
  pos.cursor = KeyCursor{};
  if (k.entries() == 0) {
    NoPosition(pos);
    return;
  }
  pos.state = PositionState::kStartPending;
}

void SetKeyValue(FileState& f, int key) {
  KeyFile& k = StartKeySequence(f, key);
  ReadingPosition& pos = f.position;
  std::vector<uint8_t> value;
  k.BuildValue(f.record, &value);
  KeyCursor c;
  SeekResult r = k.entries() == 0 ? SeekResult::kPastEnd : k.SeekFirstAtOrAbove(value, &c);
  if (k.entries() == 0 || c.leaf == 0) {
    NoPosition(pos);
    return;
  }
  pos.cursor = std::move(c);
  if (r == SeekResult::kPastEnd) {
    pos.eof = true;
    pos.state = PositionState::kPreviousReadsHere;
  } else {
    const bool exact = r == SeekResult::kExact;
    pos.state = exact ? PositionState::kBothReadHere : PositionState::kNextReadsHere;
    pos.bof = pos.cursor.record == k.first_record() && !exact;
  }
  // The position keeps the value sought, so that finding it again after a
  // change keeps the meaning of this SET.
  pos.cursor.value = std::move(value);
}

void SetFile(FileState& f) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN SET");
  StartSequence(f, Sequence::kRecordOrder, 0);
  ReadingPosition& pos = f.position;
  if (f.files.live_records() == 0) {
    pos.eof = pos.bof = true;
    pos.record = 0;
    return;
  }
  pos.record = 1;
  pos.state = PositionState::kStartPending;
}

void Next(FileState& f) { Move(f, Direction::kForward); }

void Previous(FileState& f) { Move(f, Direction::kBackward); }

void Skip(FileState& f, int32_t count) {
  SetErrorCode(0);
  if (!f.files.open || count == 0) return;
  ReadingPosition& pos = f.position;
  if (f.files.live_records() == 0) {
    pos.eof = pos.bof = true;
    return;
  }
  if (!pos.InKeyOrder()) return;
  KeyFile& k = SequenceKey(f);
  pos.Refind(k);
  pos.eof = pos.bof = false;
  if (k.entries() == 0) {
    NoPosition(pos);
    return;
  }
  // Forward, start-pending counts as the first step onto the first entry;
  // backward, the last entry is where the steps begin.
  const bool forward = count > 0;
  int64_t steps = forward ? int64_t{count} : -int64_t{count};
  bool start = !pos.Placed();
  if (start) {
    if (forward) {
      k.First(&pos.cursor);
      --steps;
    } else {
      k.Last(&pos.cursor);
    }
    start = false;
  }
  for (; steps > 0; --steps) {
    if (!(forward ? k.Next(&pos.cursor) : k.Prev(&pos.cursor))) {
      start = true;
      break;
    }
  }
  const Direction d = forward ? Direction::kForward : Direction::kBackward;
  pos.End(d) = pos.cursor.record == (forward ? k.last_record() : k.first_record());
  pos.state = start ? PositionState::kStartPending : PositionState::kSteps;
}

int32_t Eof(FileState& f) {
  SetErrorCode(0);
  return (!f.files.open || f.files.live_records() == 0 || f.position.eof) ? 1 : 0;
}

int32_t Bof(FileState& f) {
  SetErrorCode(0);
  return (!f.files.open || f.files.live_records() == 0 || f.position.bof) ? 1 : 0;
}

int32_t Pointer(FileState& f) {
  SetErrorCode(0);
  return (f.files.open && f.current.valid) ? static_cast<int32_t>(f.current.number) : 0;
}

int32_t Records(FileState& f) {
  SetErrorCode(0);
  AutoOpen(f, "ERROR IN RECORDS");
  return static_cast<int32_t>(f.files.live_records());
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
  f.files.cache.Release();
  const uint32_t slots = f.files.header.slots;
  const size_t slot_length = f.files.header.slot_length;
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
      f.files.cache.Reserve(n, slot_length);
      return;
    } catch (const std::bad_alloc&) {
      f.files.cache.Release();
      if (attempt == 0) ReleaseCacheMemory();
    }
  }
  SetErrorCode(runtime::kInsufficientMemory);
}

void Flush(FileState& f) {
  SetErrorCode(0);
  f.files.cache.Release();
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
