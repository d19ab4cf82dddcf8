// reelkpr --check [DIR]: the files as the next start will see them, judged
// without writing a byte.

#include <cstdio>

#include "app/commands.h"
#include "app/file_check.h"

namespace app {

// The out stream gets only the report; err goes to the progress line and CheckCatalogue. Returns 0
// when no problem is counted, 1 when some are, and 2 when CheckCatalogue fails, before any report
// is printed.
int RunCheck(storage::FileSystem& fs, const std::string& dir, std::FILE* out, std::FILE* err) {
  ProgressLine progress(err);
  std::vector<CheckedFile> checked;
  if (!CheckCatalogue(fs, dir, false, progress, err, &checked)) return 2;
  std::fprintf(out, "Checking the catalogue in %s\n", dir.c_str());
  size_t problems = 0;
  bool refused = false;
  for (const CheckedFile& c : checked) {
    const std::string name = c.decl->name;
    if (c.files.data_missing) {
      // An absent data file without problems is skipped before the count, so a catalogue not yet
      // created can still return 0.
      if (c.result.problems.empty()) {
        std::fprintf(out, "%s: not there; the next start creates it empty\n", name.c_str());
        continue;
      }
      std::fprintf(out, "%s: not there\n", name.c_str());
      problems += PrintProblems(c, out);
      refused = true;
      continue;
    }
    std::fprintf(out, "%s: %u slots, %u live records\n", name.c_str(), c.result.slots, c.result.live);
    for (const std::string& note : c.result.notes) std::fprintf(out, "  note: %s\n", note.c_str());
    problems += PrintProblems(c, out);
    // One file without a possible plan is enough to drop the repair command from the closing line,
    // even when other files could be mended. Notes never affect the count or this flag.
    refused = refused || !c.result.plan.possible;
  }
  if (problems == 0) {
    std::fprintf(out, "No problems found.\n");
    return 0;
  }
  std::fprintf(out, "%zu problem%s found.", problems, problems == 1 ? "" : "s");
  if (refused) {
    std::fprintf(out, " The repair leaves alone the files it cannot prove it mends (see above).\n");
  } else {
    std::fprintf(out, " Run %s to mend them.\n", RepairCommandFor(dir).c_str());
  }
  return 1;
}

int CheckCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  return OnCommandDirectory(arguments, io, "check", &RunCheck);
}

}  // namespace app
