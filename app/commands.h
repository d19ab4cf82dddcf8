#pragma once
// The commands given on the command line instead of the screens
// ("reelkpr --export FILE.csv"). Each lives in a file of its own,
// app/<name>_command.cpp; kLongCommands is the one table that names them,
// and runtime::Run dispatches from it and lists it in --help.
//
// A command takes the catalogue's locks as the screens do: while the
// catalogue is open elsewhere it is refused and writes nothing. Exit
// codes: 0 done, 1 problems found or input refused, 2 a usage error or a
// file that cannot be read.

#include <span>
#include <string>
#include <vector>

#include "app/command_support.h"
#include "runtime/run.h"

namespace app {

extern const std::span<const runtime::LongCommand> kLongCommands;

// --export FILE.csv [--by ORDER] [--where FIELD=VALUE]... [--find TEXT]...:
// the videos as CSV, in the order of one of the eight keys (default: index
// number), those the conditions choose (app/video_filter.h). "-" writes to
// io.out.
int ExportCommand(const std::vector<std::string>& arguments, const CommandIo& io);
// --export-types FILE.csv: the rows of the code tables in record order.
int ExportTypesCommand(const std::vector<std::string>& arguments, const CommandIo& io);
// --import FILE.csv: adds the videos of a CSV file once every row is good.
int ImportCommand(const std::vector<std::string>& arguments, const CommandIo& io);
// --import-types FILE.csv: the same for the rows of the code tables.
int ImportTypesCommand(const std::vector<std::string>& arguments, const CommandIo& io);
// --report FILE.html [--by ORDER] [--where ...] [--find ...] [--compact]:
// the printable catalogue with its figures.
int ReportCommand(const std::vector<std::string>& arguments, const CommandIo& io);
// --find TEXT [--where ...] [--by ORDER]: the videos chosen, as a table on
// io.out; 1 when none is.
int FindCommand(const std::vector<std::string>& arguments, const CommandIo& io);
// --check [DIR]: reads the catalogue's files in DIR (default: the current
// directory) without writing them and reports every inconsistency: 0
// clean, 1 problems found, 2 a usage error or a file that cannot be read.
int CheckCommand(const std::vector<std::string>& arguments, const CommandIo& io);
// --repair [DIR]: backs up, then mends the catalogue's files with the data
// file as the truth, and checks them again: 0 mended (or nothing to mend)
// and clean, 1 something it could not mend, 2 usage or cannot read.
int RepairCommand(const std::vector<std::string>& arguments, const CommandIo& io);

}  // namespace app
