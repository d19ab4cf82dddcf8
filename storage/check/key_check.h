#pragma once
// A structural check of one key file, for tests and for the check and
// repair commands. It reads the file as bytes and never stops the program:
// every fault it finds becomes one line of the answer.
//
// What holds in a sound key file:
//   - the header: entry length = key length + 4, maximum entries = 499 /
//     entry length, the declared component count and attribute byte, zero
//     reserved bytes, root, last leaf and depth within the node count, and a
//     file long enough for every node;
//   - every level, read from the root down, is one chain of nodes linked
//     both ways (left 0 at its first node, right 0 at its last), each node
//     reached once, naming its parent, holding 1 to the maximum entries
//     (only an empty key has an empty root leaf), zero past its entries;
//   - an internal entry carries the greatest value of its child;
//   - the leaf entries ascend by (value, record number), their count is the
//     header's, the header's last leaf is the last leaf, its first and last
//     record numbers are those of the first and last entries, and a key that
//     leaves blank records out holds no blank-or-zero value;
//   - optionally, the entries are exactly a given set.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "storage/schema/declarations.h"
#include "storage/file/file_layer.h"
#include "storage/keys/key_build.h"

namespace storage {

using KeyEntryList = std::vector<std::pair<std::vector<uint8_t>, uint32_t>>;

struct KeyCheckReport {
  std::vector<std::string> problems;  // empty: the file is sound
  uint32_t entries = 0;               // leaf entries found
  uint32_t nodes_in_tree = 0;         // nodes reached from the root
  int depth = 0;
  std::vector<uint32_t> nodes_per_level;  // from the root down
  uint64_t entries_in_leaves = 0;
  uint32_t leaves = 0;
  bool ok() const { return problems.empty(); }
};

// The entries of one leaf as the walk reaches it, in leaf order: `count`
// entries of key length + 4 bytes each, a record number and a value.
using LeafVisitor = std::function<void(std::span<const uint8_t> entries, int count)>;

// Checks the key file of key `key_number` of `file` at `path`, reading it a
// level at a time, so that its memory does not grow with the file (unless
// the entries are asked for). With `expected` (any order), the entries must
// be exactly those pairs. With `leaf_entries`, it receives the leaf entries
// in the order the leaves hold them; `visit`, each leaf's. At most
// `max_problems` lines are reported. A read that fails gives one line,
// "cannot read ...", and nothing else.
KeyCheckReport CheckKeyFile(FileSystem& fs, const std::string& path, const FileDeclaration& file, int key_number,
                            const KeyEntryList* expected = nullptr, size_t max_problems = 50,
                            KeyEntries* leaf_entries = nullptr, const LeafVisitor* visit = nullptr);

}  // namespace storage
