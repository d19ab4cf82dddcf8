#pragma once
// The program's files as the halt report's dump lists them: each data file
// with its state letter (C closed, O open), and the memo, key and journal
// files that are open, each by its full path.

#include <vector>

#include "runtime/halt_report.h"

namespace app {

std::vector<runtime::OpenFileEntry> ListProgramFiles();

}  // namespace app
