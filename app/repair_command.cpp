// reelkpr --repair [DIR]: the files mended with the data file as the truth,
// after a copy of every file it changes has gone into a dated folder beside
// them. It never drops a live record: what it cannot keep (a comment whose
// blocks are gone or belong to another record) it says, record by record.

#include <time.h>

#include <cstdio>
#include <ctime>

#include "app/commands.h"
#include "app/file_check.h"
#include "storage/check/repair.h"

namespace app {
namespace {

// DIR/REPAIR-BACKUP-YYYYMMDD-HHMMSS, with -2, -3 ... when that is taken.
std::string BackupFolder(storage::FileSystem& fs, const std::string& dir) {
  time_t now = ::time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = dir + (dir == "/" ? "" : "/") + "REPAIR-BACKUP-" + stamp;
  std::string folder = base;
  for (int n = 2; fs.Exists(folder); ++n) folder = base + "-" + std::to_string(n);
  return folder;
}

}  // namespace

int RunRepair(storage::FileSystem& fs, const std::string& dir, std::FILE* out, std::FILE* err) {
  ProgressLine progress(err);
  std::vector<CheckedFile> checked;
  if (!CheckCatalogue(fs, dir, true, progress, err, &checked)) return 2;
  std::string why;
  std::vector<std::string> touched;
  bool refused = false;
  for (const CheckedFile& c : checked) {
    if (!c.result.plan.possible) {
      refused = true;
      continue;
    }
    if (!c.result.plan.needed) continue;
    for (const std::string& p : storage::FilesTouchedBy(*c.decl, c.files, c.result.plan)) touched.push_back(p);
  }
  std::fprintf(out, "Repairing the catalogue in %s\n", dir.c_str());
  if (touched.empty() && !refused) {
    // Problems without a change that mends them: records whose fields the
    // repair never rewrites.
    size_t left = 0;
    for (const CheckedFile& c : checked) {
      if (c.result.problems.empty()) continue;
      std::fprintf(out, "%s has problems the repair cannot mend:\n", c.decl->name.c_str());
      left += PrintProblems(c, out);
    }
    if (left == 0) {
      std::fprintf(out, "Nothing to repair: no problems found.\n");
      return 0;
    }
    std::fprintf(out, "Nothing was changed.\n");
    return 1;
  }
  std::string backup;
  if (!touched.empty()) {
    backup = BackupFolder(fs, dir);
    if (!storage::BackUpFiles(fs, touched, backup, &why)) {
      std::fprintf(err, "reelkpr: %s\nNothing was changed.\n", why.c_str());
      return 2;
    }
    std::fprintf(out, "The files it changes are copied, as they were, into %s\n", backup.c_str());
  }
  for (CheckedFile& c : checked) {
    const storage::RepairPlan& plan = c.result.plan;
    if (!plan.possible) {
      std::fprintf(out, "%s is left alone: %s\n", c.decl->name.c_str(), plan.refusal.c_str());
      continue;
    }
    if (!plan.needed) continue;
    std::fprintf(out, "%s: found\n", c.decl->name.c_str());
    PrintProblems(c, out);
    std::vector<std::string> changed;
    const bool ok = storage::ApplyRepairPlan(fs, *c.decl, c.files, plan, progress.Callback(), &changed, &why);
    progress.Clear();
    for (const std::string& line : changed) std::fprintf(out, "  changed %s\n", line.c_str());
    for (const std::string& note : plan.notes) std::fprintf(out, "  note: %s\n", note.c_str());
    if (!ok) {
      std::fprintf(err, "reelkpr: the repair stopped: %s\nThe files as they were are in %s\n", why.c_str(),
                   backup.c_str());
      return 2;
    }
  }

  // The same judgement as --check, on the files as they are now.
  size_t left = 0;
  for (CheckedFile& c : checked) {
    if (c.files.data == nullptr) continue;
    c.result = storage::CheckDataFile(fs, *c.decl, c.files, progress.Callback());
    progress.Clear();
    if (c.result.cannot_read) {
      std::fprintf(err, "reelkpr: %s\n", c.result.why.c_str());
      return 2;
    }
    if (!c.result.problems.empty()) {
      std::fprintf(out, "%s still has problems:\n", c.decl->name.c_str());
      left += PrintProblems(c, out);
    }
  }
  if (left == 0 && !refused) {
    std::fprintf(out, "Done: a check of the files finds no problems now.\n");
    return 0;
  }
  return 1;
}

int RepairCommand(const std::vector<std::string>& arguments, const CommandIo& io) {
  return OnCommandDirectory(arguments, io, "repair", &RunRepair);
}

}  // namespace app
