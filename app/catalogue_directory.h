#pragma once
// Where the catalogue is kept: the current directory, at any depth the
// system can open its files at.

#include <cstddef>
#include <string>

namespace app {

// The length of the current directory's absolute path. getcwd gives it up
// to PATH_MAX; a deeper directory is measured by walking up through "..",
// name by name. 0 when it cannot be found (a directory that cannot be read
// on the way up).
std::size_t CurrentDirectoryLength();

// Empty when the catalogue's files can be kept in `directory` (an absolute
// path, as --dir resolves it; empty: the current directory); otherwise the
// one line to print before refusing to start, naming the path's length and
// the system's limit.
std::string DirectoryRefusal(const std::string& directory);

}  // namespace app
