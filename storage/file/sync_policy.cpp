#include "storage/file/sync_policy.h"

#include <algorithm>
#include <vector>

namespace storage {
namespace {

bool g_deferred = false;

// Never destroyed: files of data files that are globals close after the
// other statics are gone.
std::vector<File*>& Pending() {
  static auto* files = new std::vector<File*>;
  return *files;
}

}  // namespace

bool SetDeferredSync(bool on) {
  const bool previous = g_deferred;
  g_deferred = on;
  return previous;
}
bool DeferredSync() { return g_deferred; }

IoStatus SyncOrDefer(File& file) {
  if (!g_deferred) return file.Sync();
  auto& pending = Pending();
  if (std::find(pending.begin(), pending.end(), &file) == pending.end()) pending.push_back(&file);
  return {};
}

IoStatus SyncDeferred() {
  std::vector<File*> files;
  files.swap(Pending());
  IoStatus first;
  for (File* f : files) {
    IoStatus st = f->Sync();
    if (!st.ok() && first.ok()) first = st;
  }
  return first;
}

void ForgetDeferred(File& file) {
  auto& pending = Pending();
  pending.erase(std::remove(pending.begin(), pending.end(), &file), pending.end());
}

bool SyncPending(const File& file) {
  const auto& pending = Pending();
  return std::find(pending.begin(), pending.end(), &file) != pending.end();
}

}  // namespace storage
