#pragma once
// Waiting until a process or thread is blocked in a system call: a test
// that needs "the program waits inside a write" asks the kernel
// (/proc/<task>/syscall) instead of sleeping for a while and hoping.

#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

namespace screen {

// Whether the task ("1234", or "self/task/1235" for a thread) is blocked in
// one of `calls` (SYS_write, ...). A running task reads "running": no.
inline bool BlockedIn(const std::string& task, std::initializer_list<long> calls) {
  std::ifstream in("/proc/" + task + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;
  for (long call : calls) {
    if (call == number) return true;
  }
  return false;
}

// Waits until the task is blocked in one of `calls`; false if that has not
// come within a minute, which only a hang takes.
inline bool WaitUntilBlockedIn(const std::string& task, std::initializer_list<long> calls) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!BlockedIn(task, calls)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace screen
