#pragma once
// Shared by the key file tests: a halt that throws instead of ending the
// run, a scratch directory, and raw access to key file bytes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/halt.h"

namespace storage::testing {

struct HaltThrown {
  runtime::HaltInfo info;
};

// While alive, runtime::Halt throws HaltThrown.
class HaltCatcher {
 public:
  HaltCatcher() { previous_ = runtime::SetHaltHandler(&Throw); }
  ~HaltCatcher() { runtime::SetHaltHandler(previous_); }

 private:
  static void Throw(const runtime::HaltInfo& info) { throw HaltThrown{info}; }
  runtime::HaltHandler previous_;
};

// Runs `body` and returns the halt it ended in; fails the test when it
// returned normally.
template <typename Body>
runtime::HaltInfo ExpectHalt(Body&& body) {
  try {
    body();
  } catch (const HaltThrown& h) {
    return h.info;
  }
  ADD_FAILURE() << "expected a halt";
  return {};
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "keyfile-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace storage::testing
