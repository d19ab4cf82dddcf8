#pragma once
// The reading position of a data file: the sequence SET chose (record order,
// or key order through one key), where in it the position stands, and what
// the next NEXT and PREVIOUS do from there.
//
// The state says which of them reads the entry at the position and which
// moves first. In key order the position keeps the value and record number
// of its entry besides the leaf cursor: when a change moves the entries of
// the cursor's leaf (KeyFile::Moved), Refind finds the entry again by them
// before the position is used. ADD, PUT and DELETE tell the position what
// they did through FollowWrite and FollowDelete, the only places that move
// it on a change.

#include <cstdint>

#include "storage/keys/key_file.h"

namespace storage {

enum class Sequence { kNone, kRecordOrder, kKeyOrder };

enum class Direction { kForward, kBackward };

inline Direction Opposite(Direction d) { return d == Direction::kForward ? Direction::kBackward : Direction::kForward; }

enum class PositionState {
  kNone,               // no position: NEXT and PREVIOUS fail (no sequence, or
                       // key order through a key that was empty at the SET or
                       // that a DELETE emptied); SKIP starts afresh
  kStartPending,       // NEXT reads the first entry, PREVIOUS the last; the
                       // position itself means nothing
  kSteps,              // NEXT reads the entry after the position, PREVIOUS the
                       // one before it
  kNextReadsHere,      // NEXT reads the entry at the position, PREVIOUS the one
                       // before it
  kPreviousReadsHere,  // PREVIOUS reads the entry at the position, NEXT the
                       // one after it
  kBothReadHere,       // NEXT and PREVIOUS both read the entry at the position
};

// The counters a DELETE changes, as they were before it.
struct BeforeDelete {
  uint32_t highest = 0;  // the data file's highest and lowest live records
  uint32_t lowest = 0;
  uint32_t first = 0;  // key order: the key's first and last record
  uint32_t last = 0;
  uint64_t key_changes = 0;  // key order: the key's change count
};

struct ReadingPosition {
  Sequence sequence = Sequence::kNone;
  int key = 0;          // key order: the key of the sequence (from 1)
  uint32_t record = 0;  // record order: the record number at the position
                        // (0: before record 1)
  KeyCursor cursor;     // key order: the entry at the position
  PositionState state = PositionState::kNone;
  bool eof = true;
  bool bof = true;

  bool InKeyOrder() const { return sequence == Sequence::kKeyOrder; }
  // True when the position stands on an entry (or, in record order, a
  // record number).
  bool Placed() const { return state != PositionState::kNone && state != PositionState::kStartPending; }
  // True when the next move in `d` reads the entry at the position.
  bool ReadsHere(Direction d) const;
  // Makes the next move in `d` read the entry at the position (or move
  // first); the other direction keeps what it does. Nothing changes unless
  // the position is placed.
  void SetReadsHere(Direction d, bool here);
  // EOF for the forward direction, BOF for the backward one.
  bool& End(Direction d) { return d == Direction::kForward ? eof : bof; }

  // Key order, before the position is used: when a change moved the
  // entries of the cursor's leaf, the cursor goes back to its entry, or, when
  // that is gone, to the entry now in its place (NEXT reads it, PREVIOUS the
  // one before) or to the key's last entry when none follows (PREVIOUS reads
  // it). A key without entries leaves no position.
  void Refind(KeyFile& key);

  // After ADD, and after a PUT that changed the record's value in the key of
  // the sequence: in key order EOF and BOF say whether the position's record
  // is the key's last and first. The position itself does not move.
  void FollowWrite(KeyFile& key);

  // Taken before a DELETE; finds a moved position again first. `key` is the
  // key of the sequence in key order, else nullptr.
  BeforeDelete PrepareDelete(uint32_t highest, uint32_t lowest, KeyFile* key);
  // After a DELETE of `deleted`, with the data file's new highest and lowest
  // live records. Record order: EOF (BOF) becomes true when the walk for the
  // new highest (lowest) live record passed the position. Key order: the
  // removed entry moves a position in the same leaf at or after it
  // (KeyFile::FollowDelete) so that NEXT reads the record that followed it
  // and PREVIOUS the one before; a position that then stands on the key's
  // new last (first) entry after the last (first) was deleted is at the end
  // (start).
  void FollowDelete(const BeforeDelete& before, uint32_t deleted, uint32_t highest, uint32_t lowest, KeyFile* key);
};

}  // namespace storage
