#pragma once
// Running the long commands in the test process: a fresh catalogue
// directory, captured output and messages, and records written straight
// through the storage engine.

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_support.h"
#include "runtime/captured_output.h"
#include "storage/records/data_file.h"

namespace app::testing {

// A fresh directory under /tmp, removed afterwards; short, so that the
// catalogue's paths stay within 79 characters.
class CommandDir {
 public:
  // Under `root` (a memory file system such as /dev/shm where flushes cost
  // nothing, for tests that run an import many times).
  explicit CommandDir(const std::string& root = "/tmp");
  ~CommandDir();
  CommandDir(const CommandDir&) = delete;
  CommandDir& operator=(const CommandDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names of the files in the directory, sorted.
  std::vector<std::string> Names() const;
  // Every file's name and bytes, to see that nothing changed.
  std::string Snapshot() const;
  // The same without the journals (*.JNL): a refused import may leave its
  // journal restarted, which holds nothing of the catalogue's.
  std::string SnapshotWithoutJournals() const;

 private:
  std::string path_;
};

using runtime::testing::Captured;

// Runs a command against the catalogue in `dir`.
struct CommandRun {
  int code = 0;
  std::string out;
  std::string err;
};
CommandRun RunCommand(int (*command)(const std::vector<std::string>&, const CommandIo&),
                      const std::vector<std::string>& arguments, const std::string& dir);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// One record of a file with the memo beside it, as bytes.
struct StoredRecord {
  std::string record;
  std::string memo;
  bool operator==(const StoredRecord&) const = default;
};
// Every live record of the file in `dir`, in record order (opened and
// closed again, so that no lock is left behind).
std::vector<StoredRecord> StoredRecords(const storage::FileDeclaration& decl, const std::string& dir);

}  // namespace app::testing
