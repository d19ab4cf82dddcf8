#pragma once
// The hint that goes with a stop over damaged files: the command that
// checks and mends them, named with the directory of the file that failed.

#include <string>

#include "runtime/halt.h"

namespace runtime {

// For a stop that `reelkpr --repair` mends (error 36 "INVALID DATA FILE",
// 38 "INVALID KEY FILE", 46 "KEY FILE MUST BE REBUILT", 60 "INVALID MEMO
// FILE"): one line naming the command and the directory of the file in
// `info` (its place, else the path its detail starts with, else the current
// directory). Empty for every other stop.
std::string RepairHint(const HaltInfo& info);

// The words a stop's detail carries when the files were written under
// another owner password: a repair would only mend them into garbage, so
// such a stop gets no hint.
inline constexpr char kOtherOwnerPassword[] = "sealed under another owner password";

// The same line for the files in `directory`.
std::string RepairHintFor(const std::string& directory);

}  // namespace runtime
