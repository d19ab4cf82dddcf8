#include "runtime/repair_hint.h"

#include <unistd.h>

#include <climits>

#include "runtime/error_codes.h"
#include "runtime/run.h"

namespace runtime {
namespace {

// The directory of an absolute path at the start of `text` ("/a/b/VIDEO.K02"
// or "/a/b/VIDEO.DAT: header too short"); empty when it holds none.
std::string DirectoryIn(const std::string& text) {
  if (text.empty() || text[0] != '/') return {};
  std::string path = text.substr(0, text.find(": "));
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string RepairHintFor(const std::string& directory) {
  return "Run reelkpr --repair " + directory + " to check and mend the files.";
}

std::string RepairHint(const HaltInfo& info) {
  switch (info.error_code) {
    case kInvalidDataFile:
    case kInvalidKeyFile:
    case kKeyFileMustBeRebuilt:
    case kInvalidMemoFile: break;
    default: return {};
  }
  if (info.detail.find(kOtherOwnerPassword) != std::string::npos) return {};
  std::string dir = DirectoryIn(info.place);
  if (dir.empty()) dir = DirectoryIn(info.detail);
  if (dir.empty()) dir = CatalogueDirectory();
  if (dir.empty()) {
    char cwd[PATH_MAX];
    dir = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  }
  return RepairHintFor(dir);
}

}  // namespace runtime
