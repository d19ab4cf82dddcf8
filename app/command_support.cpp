/*
 * Gives the catalogue commands one way to read arguments, open data files and walk records, so
 * that the same mistake gets the same message. The file name taken from the arguments goes to
 * OpenCatalogueForOutput, which checks it and opens the data files; the two walks then read them
 * record by record. A failure is written to io.err where it is found and reaches the caller as
 * false, nullopt or an exit code, so the caller has only to stop. The walks share the file's
 * buffers and position with their callback.
 */
#include "app/command_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/error_codes.h"
#include "storage/keys/key_value.h"
#include "storage/statements/file_statements.h"

namespace app {
namespace {

// Names are upper case and without BY, the form VideoOrder brings its input to before comparing.
struct OrderName {
  const char* name;
  int key;
};
// The sequence of the rows is the sequence in which VideoOrderNames lists the orders in messages.
constexpr OrderName kOrders[] = {
    {"INDEX", storage::vid::BYINDEX},       {"TITLE", storage::vid::BYTITLE},
    {"MPAA", storage::vid::BYMPAA},         {"GENRE", storage::vid::BYGENRE},
    {"STARRING", storage::vid::BYSTARRING}, {"COSTARRING", storage::vid::BYCOSTARRING},
    {"PRODUCER", storage::vid::BYPRODUCER}, {"DIRECTOR", storage::vid::BYDIRECTOR},
};

std::string DirectoryOf(const CommandIo& io) { return io.directory.empty() ? io.fs->CurrentDirectory() : io.directory; }

}  // namespace

// Tests the letter range itself instead of calling toupper, so the result does not depend on the
// locale.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Flushed at once, so the line is out even when io.err is a buffered file.
void Complain(const CommandIo& io, const std::string& message) {
  std::fprintf(io.err, "reelkpr: %s\n", message.c_str());
  std::fflush(io.err);
}

// Returns the exit code so that a command can end with "return UsageError(...)"; callers that
// return false or nullopt drop it.
int UsageError(const CommandIo& io, const std::string& message) {
  Complain(io, message);
  std::fputs("Try 'reelkpr --help' for the commands and their arguments.\n", io.err);
  std::fflush(io.err);
  return kCommandCannotRead;
}

std::string InAnotherCopyMessage(const std::string& directory, const std::string& path) {
  return "the catalogue in " + directory + " is open in another ReelKeeperMax (" + path +
         " is locked); nothing was read or written";
}

// Open is tried first in every mode; the mode matters only once the code is kFileNotFound. Each
// failing branch just builds its message, and the shared end closes the file and prints it.
bool OpenForCommand(storage::FileState& file, OpenMode mode, const CommandIo& io) {
  const int code = storage::Open(file);
  if (code == runtime::kNoError) return true;
  std::string path;
  // Without a full path the message falls back on the declared name.
  if (!storage::FullDataPath(file, &path)) path = file.decl.name;
  const std::string directory = DirectoryOf(io);
  std::string message;
  // Must come before the tests of the mode: the data file is there and only its memo is missing,
  // so kCreate would otherwise create a new file over existing records, and kOptional would pass
  // the catalogue off as absent.
  if (code == runtime::kFileNotFound && file.files.missing == storage::MissingFile::kMemo) {
    message = "the memo file " + storage::WithExtension(path, "MEM") + " is missing; the records in " + path +
              " are untouched and nothing was written";
  } else if (code == runtime::kFileNotFound && mode == OpenMode::kOptional) {
    storage::CloseDataFile(file);
    return true;
  } else if (code == runtime::kFileNotFound && mode == OpenMode::kCreate) {
    // A successful Create counts as opened; there is no second Open.
    const int created = storage::Create(file);
    if (created == runtime::kNoError) return true;
    message = "cannot create " + path + ": " + std::string(runtime::ErrorText(created));
  } else if (code == runtime::kFileNotFound) {
    message = "there is no catalogue in " + directory + " (" + path + " is not there)";
  } else if (code == runtime::kSharingViolation) {
    message = InAnotherCopyMessage(directory, path);
  } else {
    message = path + ": " + std::string(runtime::ErrorText(code)) + " (error " + std::to_string(code) +
              "); nothing was written";
  }
  storage::CloseDataFile(file);
  Complain(io, message);
  return false;
}

// "ByTitle" becomes BYTITLE, then TITLE, and matches the second row. No name in kOrders begins
// with BY, so dropping the prefix cannot damage a name given without it.
std::optional<int> VideoOrder(std::string_view name) {
  std::string upper = Upper(name);
  if (upper.rfind("BY", 0) == 0) upper.erase(0, 2);
  if (upper == "COSTAR") upper = "COSTARRING";  // the list procedure's own name, BYCOSTAR
  for (const OrderName& order : kOrders) {
    if (upper == order.name) return order.key;
  }
  return std::nullopt;
}

std::string VideoOrderNames() {
  std::string names;
  for (const OrderName& order : kOrders) {
    if (!names.empty()) names += ", ";
    names += Lower(order.name);
  }
  return names;
}

// Options and the file may come in any sequence, and a repeated --by replaces the earlier one.
// Where no order is allowed, --by falls through to TakeFileArgument and is refused there as an
// unknown option.
std::optional<FileAndOrder> ParseFileAndOrder(const std::vector<std::string>& arguments, std::string_view command,
                                              bool order_allowed, const CommandIo& io) {
  const std::string name = "--" + std::string(command);
  FileAndOrder parsed;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (order_allowed && (arg == "--by" || arg.rfind("--by=", 0) == 0)) {
      std::string order;
      if (arg == "--by") {
        if (i + 1 == arguments.size()) {
          UsageError(io, name + ": --by needs an order (" + VideoOrderNames() + ")");
          return std::nullopt;
        }
        // Steps past the value, so the loop does not take it for the file name.
        order = arguments[++i];
      } else {
        // Five is the length of "--by=". A bare "--by=" leaves an empty order, which VideoOrder
        // does not find.
        order = arg.substr(5);
      }
      const std::optional<int> key = VideoOrder(order);
      if (!key) {
        UsageError(io, name + ": no order \"" + order + "\"; the orders are " + VideoOrderNames());
        return std::nullopt;
      }
      parsed.key = *key;
    } else if (!TakeFileArgument(arg, name, &parsed.file, io)) {
      return std::nullopt;
    }
  }
  if (!FileWasGiven(parsed.file, name, io)) return std::nullopt;
  return parsed;
}

// An empty *file stands for "none given yet", which is why an empty name has to be refused. A
// single "-" is not an option but passes as a file name.
bool TakeFileArgument(const std::string& arg, const std::string& name, std::string* file, const CommandIo& io) {
  if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
    UsageError(io, name + ": unknown option " + arg);
  } else if (!file->empty()) {
    UsageError(io, name + " takes one file; " + arg + " is one too many");
  } else if (arg.empty()) {
    UsageError(io, name + ": the file name is empty");
  } else {
    *file = arg;
    return true;
  }
  return false;
}

bool FileWasGiven(const std::string& file, const std::string& name, const CommandIo& io) {
  if (!file.empty()) return true;
  UsageError(io, name + " needs a file name");
  return false;
}

// SetFile puts the walk at the start. The error code is tested directly after Next, so a code left
// by the callback is overwritten before the test as long as Next sets its own. The callback must
// not move the file's position, since Next goes on from there.
void ForEachInRecordOrder(storage::FileState& file, const std::function<void()>& each) {
  storage::SetFile(file);
  for (storage::Next(file); runtime::ErrorCode() == runtime::kNoError; storage::Next(file)) each();
}

// Makes two passes: by record number for the records whose key value is blank, then along the key
// for the rest. With the director key, videos without a director come first. Key numbers start at
// 1, hence key - 1, and at() throws for a number outside the declared keys.
void ForEachInKeyOrder(storage::FileState& file, int key, const std::function<void()>& each) {
  const storage::KeyDeclaration& declared = file.decl.keys.at(static_cast<size_t>(key - 1));
  std::vector<uint8_t> value;
  ForEachInRecordOrder(file, [&] {
    storage::BuildKeyValue(file.decl, declared, file.record, &value);
    if (storage::IsBlankKeyValue(file.decl, declared, value)) each();
  });
  storage::SetKey(file, key);
  for (storage::Next(file); runtime::ErrorCode() == runtime::kNoError; storage::Next(file)) each();
}

// Works on the text of the path, so the file need not exist and links are not followed:
// "a/../b.csv" in /home gives /home/b.csv. If the current directory cannot be found, the path
// comes back as given.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// The output name is checked before anything is opened, so a refused name takes no lock. If
// `needed` fails, `optional` is not tried.
int OpenCatalogueForOutput(const CommandIo& io, std::string_view command, const std::string& output,
                           storage::FileState& needed, storage::FileState& optional) {
  if (IsCatalogueFile(io, output)) {
    return UsageError(io, "--" + std::string(command) + ": " + output + " is a file of the catalogue itself");
  }
  if (!OpenForCommand(needed, OpenMode::kExisting, io) || !OpenForCommand(optional, OpenMode::kOptional, io)) {
    return kCommandCannotRead;
  }
  return kCommandDone;
}

// Compares the resolved folders first and the bare names second, so a VIDEO.DAT in another folder
// is allowed. "-" resolves to a file of that name, which is not in the list, and passes.
bool IsCatalogueFile(const CommandIo& io, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path target = fs::path(AbsolutePath(path));
  // Resolved on both sides, so a folder reached through a link or a relative path still compares
  // equal.
  const fs::path directory = fs::weakly_canonical(fs::path(DirectoryOf(io)), error);
  if (error) return false;
  const fs::path target_directory = fs::weakly_canonical(target.parent_path(), error);
  if (error || target_directory != directory) return false;
  const std::string name = target.filename().string();
  static const char* const kNames[] = {"VIDEO.DAT", "VIDEO.MEM", "VIDEO.K01",   "VIDEO.K02",  "VIDEO.K03", "VIDEO.K04",
                                       "VIDEO.K05", "VIDEO.K06", "VIDEO.K07",   "VIDEO.K08",  "TYPES.DAT", "TYPES.K01",
                                       "VIDEO.JNL", "TYPES.JNL", "REELKPR.HLP", "REELKPR.DMP"};
  for (const char* known : kNames) {
    // Case is ignored: "video.dat" is refused like VIDEO.DAT.
    if (Upper(name) == known) return true;
  }
  return false;
}

}  // namespace app
