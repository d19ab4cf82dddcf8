#pragma once
// A fresh directory under /tmp for one test, removed afterwards.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/halt.h"

namespace storage::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// What a halt in a test throws instead of ending the process.
struct HaltThrown : std::runtime_error {
  explicit HaltThrown(const runtime::HaltInfo& info) : std::runtime_error(info.place), halt(info) {}
  runtime::HaltInfo halt;
};

// Installs a halt handler that throws HaltThrown while it lives.
class ThrowOnHalt {
 public:
  ThrowOnHalt();
  ~ThrowOnHalt();

 private:
  runtime::HaltHandler previous_;
};

// Runs `body` under the handler of ThrowOnHalt and returns the halt it
// ended in; fails the test when it returned normally.
template <typename Body>
runtime::HaltInfo ExpectHalt(Body&& body) {
  try {
    body();
  } catch (const HaltThrown& h) {
    return h.halt;
  }
  ADD_FAILURE() << "expected a halt";
  return {};
}

// Whole-file helpers for tests that look at or damage the bytes on disk.
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
void PatchBytes(const std::string& path, size_t offset, const std::string& bytes);
void Truncate(const std::string& path, size_t size);

}  // namespace storage::testing
