#pragma once
// The memo file's part of the check (check.h): its header, the chain of
// each live record's comment, the free chain and the blocks that are on
// neither, and the plan that mends them.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/check/check_support.h"
#include "storage/schema/declarations.h"
#include "storage/file/file_layer.h"

namespace storage {

// Where the comment pointers of the data file lie, for the problems that
// name one.
struct MemoPointers {
  std::string data_name;  // "VIDEO.DAT"
  uint64_t slot1 = 0;     // the offset of slot 1
  uint32_t slot_length = 0;
  // [n]: the first block of live record n's comment, 0 for none and for a
  // deleted slot; [0] is unused.
  std::vector<uint32_t> first_block;
};

// Checks the memo file `memo` (null when it is missing) at `memo_path`
// against `pointers`. The block links and the header it would write go into
// the plan of `findings`; a record whose comment pointer must be cleared gets
// 0 in `new_link[n - 1]`, with a note of the comment it loses. False when a
// read failed or memory ran out (the findings say why).
bool CheckMemoFile(File* memo, const std::string& memo_path, const FileDeclaration& decl, const MemoPointers& pointers,
                   std::vector<uint32_t>* new_link, CheckFindings& findings);

}  // namespace storage
