#pragma once
// File calls made inside a statement, where a failure cannot be handed back
// to the caller: a failed write, flush or read ends the program through the
// halt report, after asking the user about a device error (full disk,
// write-protected disk, failing device) so that Retry repeats the call.

#include <cstdint>
#include <span>
#include <string>

#include "storage/file/file_layer.h"

namespace storage {

// Writes all of `data` at `offset`, or halts naming the file.
void WriteOrHalt(File& file, uint64_t offset, std::span<const uint8_t> data);

// Makes the file durable, or halts naming the file. With `allow_defer`,
// while a bulk job defers flushes (sync_policy.h), the file is only noted.
void SyncOrHalt(File& file, bool allow_defer = false);

// Makes the names created, renamed or removed in `dir` durable, or halts
// naming the directory.
void SyncDirectoryOrHalt(FileSystem& fs, const std::string& dir);

// Reads up to out.size() bytes; returns how many were read (short only at
// the end of the file). A failed read halts with `damage_code` naming the
// file.
size_t ReadOrHalt(File& file, uint64_t offset, std::span<uint8_t> out, int damage_code);

// The file's size, or a halt with `damage_code`.
uint64_t SizeOrHalt(File& file, int damage_code);

// The stop for a failed call: the file's full path, " :" and the DOS error.
// A sharing violation (DOS error 32) turns an unset error code into 64;
// any other unset code becomes one that names the failure
// (runtime::HaltErrorCode), never 0.
[[noreturn]] void HaltForFile(const std::string& path, IoStatus status, int error_code);

// The stop for a file of a new set that cannot be created: the create's DOS
// error is the error code (5 ACCESS DENIED for a directory without write
// permission or on a read-only file system), and the report says which
// directory refused and why.
[[noreturn]] void HaltForCreate(const std::string& path, IoStatus status);

}  // namespace storage
