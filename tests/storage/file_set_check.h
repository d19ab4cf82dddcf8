#pragma once
// The structural check of a whole file set for the crash tests: the data
// file's counters and chain of deleted slots, the memo file's blocks (each
// live record's chain and the free chain together take every block exactly
// once), and every key file against the records (key_check.h with the
// entries the live records give). Reads through the engine's OPEN; every
// fault becomes one line of the answer.

#include <string>
#include <vector>

#include "storage/schema/declarations.h"
#include "storage/file/file_layer.h"

namespace storage::testing {

std::vector<std::string> CheckFileSet(FileSystem& fs, const FileDeclaration& decl, const std::string& directory);

}  // namespace storage::testing
