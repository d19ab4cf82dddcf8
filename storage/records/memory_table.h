#pragma once
// A MemoryTable: an ordered list of records kept in memory only, declared
// over a record buffer (a fixed-length area the procedures use like any
// other variables). Each entry keeps a copy of the buffer as it was when
// added, without its trailing blanks; copying an entry back fills the rest of
// the buffer with blanks, so every record, an all-blank one too, comes back
// as it went in.
//
// The entries form a doubly linked list. Fetching entry n walks from the
// nearest of the first entry, the last entry and the last entry reached, so
// stepping through neighbouring positions costs one step each.
//
// Every statement (all but Pointer and Records) first sets the error code to
// 0, then to one of:
//   8  INSUFFICIENT MEMORY  no memory for an entry (after the data files'
//                           caches were asked to give theirs back); the
//                           table is unchanged
//   30 ENTRY NOT FOUND      no entry at that position, or no entry with that
//                           field value (the next greater one exists)
//   31 ENTRY NOT AVAILABLE  no current entry for PUT or DELETE; GET by field
//                           beyond every entry or on an empty table
// Pointer and Records only read: the error code of the statement before them
// stays for the procedure to test.
//
// A field operand is a FieldDeclaration of the table's record: its offset and
// width (inside the record), and its type. STRING fields compare as unsigned
// bytes over the field's width, the numeric types (LONG, SHORT, BYTE, REAL,
// DECIMAL) by value. A field that does not lie in the record, or whose width
// does not fit its type, is a program fault and halts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/schema/declarations.h"

namespace storage {

class MemoryTable {
 public:
  // REQUIRES: `record` outlives the table.
  explicit MemoryTable(std::span<uint8_t> record);
  ~MemoryTable();
  MemoryTable(const MemoryTable&) = delete;
  MemoryTable& operator=(const MemoryTable&) = delete;

  // FREE: removes every entry and gives their memory back; no current
  // entry; Pointer 0.
  void Free();

  // ADD: appends the record buffer as the last entry, which becomes current;
  // Pointer = the new count.
  void Add();
  // ADD at a position: inserts the buffer before the entry at `position`
  // (1 to count); any other position appends. The new entry is current and
  // Pointer its position.
  void Add(int32_t position);
  // ADD by field: inserts the buffer after the last entry whose field is <=
  // the buffer's (searched as Get by field, then past every equal entry), so
  // equal entries keep the order in which they were added.
  // REQUIRES: the table is sorted by `field`.
  void Add(const FieldDeclaration& field);

  // GET by position: copies entry `position` into the buffer; it becomes
  // current; Pointer = position. Outside 1 to count: error 30, the buffer
  // unchanged, no current entry, Pointer 1.
  void Get(int32_t position);
  // GET by field: binary search for the first entry whose field is >= the
  // buffer's. Equal: copied into the buffer, current, Pointer its position.
  // Greater: error 30, Pointer its position, buffer unchanged, no current
  // entry. None (or an empty table): error 31, Pointer 0.
  // REQUIRES: the table is sorted by `field`.
  void Get(const FieldDeclaration& field);

  // PUT: replaces the current entry (made by GET, ADD or PUT) by the buffer;
  // otherwise error 31. Pointer unchanged.
  void Put();

  // DELETE: removes the current entry (made by GET or ADD, not by PUT);
  // otherwise error 31. Afterwards no current entry; Pointer keeps the
  // deleted entry's position.
  void Delete();

  // SORT: orders the entries by `field`, ascending; equal entries keep their
  // present order. Afterwards no current entry; Pointer 0.
  void Sort(const FieldDeclaration& field);

  // POINTER: the position of the current entry (see each statement).
  int32_t Pointer() const { return pointer_; }
  // RECORDS: the number of entries.
  int32_t Records() const { return count_; }

  std::span<uint8_t> record() const { return record_; }

  // Tests: list links followed by every fetch since the table was made.
  uint64_t walk_steps() const { return walk_steps_; }

 private:
  // One block per entry: this header, then the kept characters.
  struct Entry {
    Entry* prev;
    Entry* next;
    size_t length;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
  };
  // How the current entry was made: PUT and DELETE depend on it.
  enum class Made { kNone, kFetched, kAdded, kRewritten };

  size_t KeptLength() const;
  Entry* NewEntry();                          // a copy of the buffer; nullptr when there is no memory
  void Link(Entry* entry, int32_t position);  // before the entry at position; count + 1 appends
  void Unlink(Entry* entry);
  Entry* EntryAt(int32_t position);  // REQUIRES: 1 <= position <= count
  void CopyToRecord(Entry* entry);
  // The first position whose field is >= the buffer's; count + 1 when none.
  int32_t LowerBound(const FieldDeclaration& field);
  int CompareWithRecord(Entry* entry, const FieldDeclaration& field) const;
  void CheckField(const FieldDeclaration& field, const char* statement) const;
  void AddAt(int32_t position);

  std::span<uint8_t> record_;
  Entry* first_ = nullptr;
  Entry* last_ = nullptr;
  int32_t count_ = 0;
  Entry* current_ = nullptr;  // for PUT and DELETE
  Made made_ = Made::kNone;
  int32_t pointer_ = 0;
  Entry* hint_ = nullptr;  // the entry last reached, a starting point for walks
  int32_t hint_position_ = 0;
  uint64_t walk_steps_ = 0;
};

// The statements as the procedures write them.
inline void FREE(MemoryTable& table) { table.Free(); }
inline void ADD(MemoryTable& table) { table.Add(); }
inline void ADD(MemoryTable& table, int32_t position) { table.Add(position); }
inline void ADD(MemoryTable& table, const FieldDeclaration& field) { table.Add(field); }
inline void GET(MemoryTable& table, int32_t position) { table.Get(position); }
inline void GET(MemoryTable& table, const FieldDeclaration& field) { table.Get(field); }
inline void PUT(MemoryTable& table) { table.Put(); }
inline void DELETE(MemoryTable& table) { table.Delete(); }
inline void SORT(MemoryTable& table, const FieldDeclaration& field) { table.Sort(field); }
inline int32_t POINTER(const MemoryTable& table) { return table.Pointer(); }
inline int32_t RECORDS(const MemoryTable& table) { return table.Records(); }

}  // namespace storage
