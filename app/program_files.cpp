/*
 * Collects the entries for the video file and then the types file, adding the memo, key and
 * journal entries only while the data file is open.
 */
#include "app/program_files.h"

#include "app/program_state.h"

namespace app {
namespace {

void ListFile(const storage::FileState& file, std::vector<runtime::OpenFileEntry>* entries) {
  std::string path = file.files.path;
  // An open file already has its path. A closed one has it worked out, and the bare declared name
  // stands in when that fails.
  if (!file.files.open && !storage::FullDataPath(file, &path)) path = file.decl.name;
  entries->push_back({runtime::kKindDataFile, "FILE", file.files.open ? 'O' : 'C', path});
  if (!file.files.open) return;
  if (file.files.memo_file.is_open()) {
    entries->push_back({runtime::kKindMemoFile, "MEMO", ' ', file.files.memo_file.path()});
  }
  for (const storage::KeyState& key : file.files.keys) {
    if (key.file != nullptr) entries->push_back({runtime::kKindKeyFile, "KEY", ' ', key.path});
  }
  if (file.files.journal != nullptr) {
    entries->push_back({runtime::kKindOtherFile, "OTHR", ' ', file.files.journal->path()});
  }
}

}  // namespace

std::vector<runtime::OpenFileEntry> ListProgramFiles() {
  std::vector<runtime::OpenFileEntry> entries;
  ListFile(VideoFile(), &entries);
  ListFile(TypesFile(), &entries);
  return entries;
}

}  // namespace app
