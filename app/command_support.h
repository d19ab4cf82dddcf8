#pragma once
// What the long commands (app/commands.h) share: where they read and
// write, opening the catalogue the way the screens do and the names of the
// eight orders (app/output_file.h writes their files).

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/file/file_layer.h"
#include "storage/records/data_file.h"

namespace app {

// Where a command works: its output and messages, and the catalogue's
// file system and directory (empty: the current directory). Tests replace
// all four.
struct CommandIo {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  storage::FileSystem* fs = &storage::DefaultFileSystem();
  std::string directory;
};

inline constexpr int kCommandDone = 0;
inline constexpr int kCommandRefused = 1;
inline constexpr int kCommandCannotRead = 2;

// ASCII letters to upper or lower case; every other byte stays as it is
// (code page 437 letters included).
std::string Upper(std::string_view text);
std::string Lower(std::string_view text);

// Writes "reelkpr: " and the message as one line on io.err.
void Complain(const CommandIo& io, const std::string& message);
// A usage error: the message, the hint to --help; returns kCommandCannotRead.
int UsageError(const CommandIo& io, const std::string& message);

// How a command opens a data file.
enum class OpenMode {
  kExisting,  // a missing file is an error
  kOptional,  // a missing file is left closed
  kCreate,    // a missing file is created (the start-up's rule: never over records whose memo is missing)
};

// Why a data file whose lock another program holds cannot be used: the
// commands and the start say the same.
std::string InAnotherCopyMessage(const std::string& directory, const std::string& path);

// Opens `file` as the screens do, taking its lock. On failure writes why
// on io.err (a catalogue in use elsewhere, a missing file, files that
// must be checked) and returns false; the file is then closed. With
// kOptional, true and the file closed when it is not there.
bool OpenForCommand(storage::FileState& file, OpenMode mode, const CommandIo& io);

// The key number of an order as --by names it: the key's name (BYTITLE)
// or the name without BY (title), in any case; nullopt for any other.
std::optional<int> VideoOrder(std::string_view name);
// "index, title, mpaa, ..." for messages and --help.
std::string VideoOrderNames();

// An argument of a command "--NAME FILE [options]" that none of its options
// took: the file when none is given yet (*file empty). On a usage error
// (an unknown option, a second file, an empty name) the message on io.err
// and false.
bool TakeFileArgument(const std::string& arg, const std::string& name, std::string* file, const CommandIo& io);
// False, with the message on io.err, when no file was given.
bool FileWasGiven(const std::string& file, const std::string& name, const CommandIo& io);

// The arguments "FILE [--by ORDER]" of a command (the order only where
// `order_allowed`; --by=ORDER works too). On a usage error: the message on
// io.err and nullopt.
struct FileAndOrder {
  std::string file;
  int key = storage::vid::BYINDEX;
};
std::optional<FileAndOrder> ParseFileAndOrder(const std::vector<std::string>& arguments, std::string_view command,
                                              bool order_allowed, const CommandIo& io);

// Reads every live record of `file` into its buffers in the order of key
// `key`, calling `each` after each read. The records the key leaves out
// (every component blank or zero) come first, in record order, so that
// every record is read whatever the order.
void ForEachInKeyOrder(storage::FileState& file, int key, const std::function<void()>& each);
// The same in record order.
void ForEachInRecordOrder(storage::FileState& file, const std::function<void()>& each);

// Absolute form of a path given on the command line (relative to the
// current directory).
std::string AbsolutePath(const std::string& path);

// True when `path` names one of the catalogue's own files in io's
// directory, which a command must never write over.
bool IsCatalogueFile(const CommandIo& io, const std::string& path);

// The start of a command that writes a file from the catalogue (--export,
// --export-types, --report): `output` must not be one of the catalogue's
// files (a usage error), and `needed` and then `optional` are opened as the
// screens open them, `needed` only if it is there. kCommandDone, or the
// command's exit code after its message.
int OpenCatalogueForOutput(const CommandIo& io, std::string_view command, const std::string& output,
                           storage::FileState& needed, storage::FileState& optional);

}  // namespace app
