/*
 * Gives a test its own catalogue directory, runs a command function inside the test process and
 * reads the outcome back. A test fills a CommandDir, hands its path() to RunCommand, then compares
 * the exit code, the captured text and the Snapshot() or StoredRecords() with what it expects. The
 * directory on disk is what carries over from one call to the next.
 */
#include "command_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "runtime/error_codes.h"
#include "storage/statements/file_statements.h"

namespace app::testing {

CommandDir::CommandDir(const std::string& root) {
  // mkdtemp overwrites the six X's in place, so it needs this writable copy.
  std::string name = root + "/rkcXXXXXX";
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

CommandDir::~CommandDir() {
  // With an error_code, a file system error does not throw, and so cannot leave the destructor and
  // end the program.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::vector<std::string> CommandDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  // directory_iterator promises no order; unsorted, two snapshots of one unchanged directory could
  // differ.
  std::sort(names.begin(), names.end());
  return names;
}

std::string CommandDir::Snapshot() const {
  std::string all;
  for (const std::string& name : Names()) all += name + "\n" + ReadFile(File(name)) + "\n";
  return all;
}

std::string CommandDir::SnapshotWithoutJournals() const {
  std::string all;
  for (const std::string& name : Names()) {
    // The length test comes first: size() - 4 would wrap around for a name such as "a.c".
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".JNL") != 0) {
      all += name + "\n" + ReadFile(File(name)) + "\n";
    }
  }
  return all;
}

CommandRun RunCommand(int (*command)(const std::vector<std::string>&, const CommandIo&),
                      const std::vector<std::string>& arguments, const std::string& dir) {
  Captured out, err;
  CommandIo io;
  io.out = out.file();
  io.err = err.file();
  io.directory = dir;
  CommandRun run;
  run.code = command(arguments, io);
  run.out = out.Text();
  run.err = err.Text();
  return run;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<StoredRecord> StoredRecords(const storage::FileDeclaration& decl, const std::string& dir) {
  storage::FileState file(decl, storage::DefaultFileSystem(), dir);
  std::vector<StoredRecord> records;
  // A file that cannot be opened gives an empty list, as a file without records does.
  if (storage::Open(file) != runtime::kNoError) return records;
  storage::SetFile(file);
  for (storage::Next(file); runtime::ErrorCode() == runtime::kNoError; storage::Next(file)) {
    records.push_back({std::string(file.record.begin(), file.record.end()), file.memo});
  }
  storage::CloseDataFile(file);
  return records;
}

}  // namespace app::testing
