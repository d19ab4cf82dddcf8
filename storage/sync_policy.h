#pragma once
// When the storage engine makes its writes durable.
//
// By default every statement flushes (fdatasync) each file it wrote before it
// returns. A bulk job (a rebuild, a benchmark, an import) may defer those
// flushes: the engine then notes each written file instead, and the job calls
// SyncDeferred() at its end (and at any point it wants a durable state).
// The interactive program never defers.

#include "storage/file_layer.h"

namespace storage {

// Turns deferral on or off and returns the setting it replaced. Turning it
// off does not flush what is pending: call SyncDeferred() for that.
bool SetDeferredSync(bool on);
bool DeferredSync();

// Flushes `file` now, or, while deferral is on, notes it for SyncDeferred()
// and reports success.
IoStatus SyncOrDefer(File& file);

// Flushes every file noted since the last SyncDeferred(); returns the first
// failure (the other files are still flushed). A failed flush stays failed:
// the file is not noted again.
IoStatus SyncDeferred();

// Drops `file` from the pending set; a file calls this before it closes.
void ForgetDeferred(File& file);

// True when `file` has writes that wait for SyncDeferred().
bool SyncPending(const File& file);

}  // namespace storage
