#pragma once
// A setting for the end-to-end tests, for machines where no small file
// system can be mounted to fill: with the environment variable
// REELKPR_TEST_DISK_FULL naming a file, every write and flush of the
// program's files fails with ENOSPC while that file exists, as on a full
// disk, and removing it frees the space. Without the variable (outside
// those tests, always) the program's files go straight to the disk.

#include "storage/file/file_layer.h"

namespace app {

// The file system the program's data files are opened on.
storage::FileSystem& ProgramFileSystem();

}  // namespace app
