#pragma once
// Shared by the key file tests: byte-vector access to files and a halt
// expectation, over the storage test helpers of temp_dir.h.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/halt.h"
#include "temp_dir.h"

namespace storage::keytest {

using Bytes = std::vector<uint8_t>;
using testing::HaltThrown;
using testing::TempDir;
using testing::ThrowOnHalt;

// Runs `body` and returns the halt it ended in; fails the test when it
// returned normally.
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

inline Bytes ReadBytes(const std::string& path) {
  const std::string s = testing::ReadAll(path);
  return Bytes(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  testing::WriteAll(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace storage::keytest
