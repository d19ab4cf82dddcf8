#pragma once
// The commands given on the command line instead of the catalogue, one row
// each in kLongCommands; each command lives in app/<name>_command.cpp.

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "runtime/run.h"
#include "storage/file_layer.h"

namespace app {

extern const std::span<const runtime::LongCommand> kLongCommands;

// reelkpr --check [DIR]: reads the catalogue's files without writing them
// and reports every inconsistency. 0 clean, 1 problems found, 2 usage or a
// file that cannot be read.
int CheckCommand(const std::vector<std::string>& arguments);

// reelkpr --repair [DIR]: backs up, then mends the catalogue's files with the
// data file as the truth, and checks them again. 0 mended (or nothing to
// mend) and clean, 1 something it could not mend, 2 usage or cannot read.
int RepairCommand(const std::vector<std::string>& arguments);

// The commands on the files of `dir` (an absolute path) through `fs`,
// writing their report on `out` and their refusals and progress on `err`.
int RunCheck(storage::FileSystem& fs, const std::string& dir, std::FILE* out, std::FILE* err);
int RunRepair(storage::FileSystem& fs, const std::string& dir, std::FILE* out, std::FILE* err);

}  // namespace app
