#pragma once
// Memory that the storage engine can do without. A holder of such memory (the
// read-ahead cache of a data file) registers a release function; when an
// in-memory structure cannot get the memory it needs, every holder is asked
// once to give back what it holds before the statement reports error 8
// "INSUFFICIENT MEMORY".

#include <cstddef>
#include <functional>

namespace storage {

// Gives back what it can; returns whether it gave back anything.
using MemoryRelease = std::function<bool()>;

// Returns an id for UnregisterMemoryRelease.
int RegisterMemoryRelease(MemoryRelease release);
void UnregisterMemoryRelease(int id);

// Registers for its lifetime.
class ScopedMemoryRelease {
 public:
  explicit ScopedMemoryRelease(MemoryRelease release) : id_(RegisterMemoryRelease(std::move(release))) {}
  ~ScopedMemoryRelease() { UnregisterMemoryRelease(id_); }
  ScopedMemoryRelease(const ScopedMemoryRelease&) = delete;
  ScopedMemoryRelease& operator=(const ScopedMemoryRelease&) = delete;

 private:
  int id_;
};

// Asks every registered holder, newest first, to give back its memory.
// Returns whether any did. A release function must not register or
// unregister.
bool ReleaseCacheMemory();

// Reserves `bytes` from the heap for an in-memory structure. When the heap
// has none, calls ReleaseCacheMemory once and tries again. Returns nullptr
// when there is still none; never throws.
void* ReserveMemory(size_t bytes);
// Gives back a block from ReserveMemory (nullptr is allowed).
void GiveBackMemory(void* block);

// Tests: the next `attempts` heap requests of ReserveMemory fail as if the
// heap were full (0 ends a pending failure).
void FailNextReservationsForTest(int attempts);

}  // namespace storage
