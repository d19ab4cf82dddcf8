#pragma once
// When the storage engine makes its writes durable.
//
// A statement is durable once its journal record is flushed (journal.h);
// the files it wrote are flushed at the next checkpoint. The writers outside
// a statement (the repair, the key build, the bulk load, a key file opened
// on its own) flush (fdatasync) each file they wrote themselves. A job whose
// files can be made again (a benchmark, a test's fixture) may defer those
// flushes, the journal's included: the engine then notes each file instead,
// and the job calls SyncDeferred() at its end (and at any point it wants a
// durable state). Until then a crash may leave the files damaged, so the
// program itself never defers: an import's batches are groups of statements
// instead (StatementGroup, data_file.h), one flush each.

#include "storage/file/file_layer.h"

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
