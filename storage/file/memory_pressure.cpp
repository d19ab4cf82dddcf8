/*
 * Hands out heap blocks and, when the heap refuses one, runs the registered callbacks before a
 * second attempt. The callbacks sit in one list in order of registration, so walking it backwards
 * reaches the newest first.
 */
#include "storage/file/memory_pressure.h"

#include <new>
#include <utility>
#include <vector>

namespace storage {
namespace {

struct Registered {
  int id;
  MemoryRelease release;
};

// Built on the first call, so a holder registering during another file's static initialization
// finds the list ready.
std::vector<Registered>& Holders() {
  static std::vector<Registered> holders;
  return holders;
}

int g_next_id = 1;
int g_failing_attempts = 0;

void* TryHeap(size_t bytes) {
  if (g_failing_attempts > 0) {
    --g_failing_attempts;
    return nullptr;
  }
  try {
    return ::operator new(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

int RegisterMemoryRelease(MemoryRelease release) {
  int id = g_next_id++;
  Holders().push_back(Registered{id, std::move(release)});
  return id;
}

void UnregisterMemoryRelease(int id) {
  auto& holders = Holders();
  for (auto it = holders.begin(); it != holders.end(); ++it) {
    if (it->id == id) {
      holders.erase(it);
      return;
    }
  }
}

bool ReleaseCacheMemory() {
  // No copy of the list: this runs when the heap is short.
  auto& holders = Holders();
  bool released = false;
  for (auto it = holders.rbegin(); it != holders.rend(); ++it) {
    // No early exit: later holders are asked even after one has released.
    if (it->release()) released = true;
  }
  return released;
}

void* ReserveMemory(size_t bytes) {
  void* block = TryHeap(bytes);
  if (block != nullptr) return block;
  ReleaseCacheMemory();
  return TryHeap(bytes);
}

void GiveBackMemory(void* block) { ::operator delete(block); }

// With 1, ReserveMemory goes through the release pass and its retry reaches the real heap; with 2
// it returns nullptr.
void FailNextReservationsForTest(int attempts) { g_failing_attempts = attempts; }

}  // namespace storage
