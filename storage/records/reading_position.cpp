#include "storage/records/reading_position.h"

#include <utility>

namespace storage {

bool ReadingPosition::ReadsHere(Direction d) const {
  const PositionState here =
      d == Direction::kForward ? PositionState::kNextReadsHere : PositionState::kPreviousReadsHere;
  return state == here || state == PositionState::kBothReadHere;
}

void ReadingPosition::SetReadsHere(Direction d, bool here) {
  if (!Placed()) return;
  bool forward = ReadsHere(Direction::kForward);
  bool backward = ReadsHere(Direction::kBackward);
  (d == Direction::kForward ? forward : backward) = here;
  if (forward && backward) {
    state = PositionState::kBothReadHere;
  } else if (forward) {
    state = PositionState::kNextReadsHere;
  } else if (backward) {
    state = PositionState::kPreviousReadsHere;
  } else {
    state = PositionState::kSteps;
  }
}

void ReadingPosition::Refind(KeyFile& key) {
  if (!InKeyOrder() || !Placed() || !key.Moved(cursor)) return;
  KeyCursor found;
  const SeekResult r = key.Seek(cursor.value, cursor.record, &found);
  if (found.leaf == 0) {
    state = PositionState::kNone;
    return;
  }
  if (r == SeekResult::kExact) {
    // The value stays the one the position had: after SET by value it is
    // the value sought, not the entry's.
    cursor.leaf = found.leaf;
    cursor.index = found.index;
    cursor.seen = found.seen;
    return;
  }
  cursor = std::move(found);
  state = r == SeekResult::kGreater ? PositionState::kNextReadsHere : PositionState::kPreviousReadsHere;
}

void ReadingPosition::FollowWrite(KeyFile& key) {
  if (!InKeyOrder() || !Placed()) return;
  eof = cursor.record == key.last_record();
  bof = cursor.record == key.first_record();
}

BeforeDelete ReadingPosition::PrepareDelete(uint32_t highest, uint32_t lowest, KeyFile* key) {
  BeforeDelete before;
  before.highest = highest;
  before.lowest = lowest;
  if (InKeyOrder() && key != nullptr) {
    before.first = key->first_record();
    before.last = key->last_record();
    before.key_changes = key->change_count();
    Refind(*key);
  }
  return before;
}

void ReadingPosition::FollowDelete(const BeforeDelete& before, uint32_t deleted, uint32_t highest, uint32_t lowest,
                                   KeyFile* key) {
  if (sequence == Sequence::kRecordOrder) {
    if (state == PositionState::kStartPending) return;
    if (deleted == before.highest && record >= highest) eof = true;
    if (deleted == before.lowest && (lowest == 0 || record <= lowest)) bof = true;
    return;
  }
  if (!InKeyOrder() || key == nullptr || !Placed()) return;
  if (key->change_count() == before.key_changes) return;  // a blank value left out
  switch (key->FollowDelete(&cursor)) {
    case CursorAfterDelete::kUnmoved: break;
    case CursorAfterDelete::kOnFollowing: state = PositionState::kNextReadsHere; break;
    case CursorAfterDelete::kBackOnPrevious: state = PositionState::kPreviousReadsHere; break;
    case CursorAfterDelete::kBackOnSame: SetReadsHere(Direction::kBackward, true); break;
    case CursorAfterDelete::kKeyEmpty:
      state = PositionState::kNone;
      eof = bof = true;
      return;
  }
  if (before.last == deleted && cursor.record == key->last_record()) eof = true;
  if (before.first == deleted && cursor.record == key->first_record()) bof = true;
}

}  // namespace storage
