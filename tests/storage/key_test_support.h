#pragma once
// Shared by the key file tests: byte-vector access to files and a halt
// expectation, over the storage test helpers of temp_dir.h.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/halt.h"
#include "storage/schema/declarations.h"
#include "storage/keys/key_file.h"
#include "temp_dir.h"

namespace storage::keytest {

using Bytes = std::vector<uint8_t>;
using testing::ExpectHalt;
using testing::HaltThrown;
using testing::TempDir;
using testing::ThrowOnHalt;

// A BYINDEX value (INDEX_NUM, 3 bytes, then SEG_NUM, 2 bytes) that sorts by
// i and is never blank, for any i. Each packed decimal reads as zero when
// its first byte is 0x00 or 0x80 and the rest are zero, so a first byte of
// 0x80 with i in the other four would make i = 0 and i = 0x8000 the blank
// value {0x80, 0, 0, 0x80, 0}, which the key leaves out; 0x81 keeps
// INDEX_NUM non-zero.
inline Bytes IndexValue(uint32_t i) {
  return Bytes{0x81, static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
               static_cast<uint8_t>(i)};
}

// Creates the key file of VIDEO.DAT's key `key` at `path` and opens it;
// null, with the test failed, when either fails.
inline std::unique_ptr<KeyFile> CreateVideoKey(const std::string& path, int key = vid::BYINDEX) {
  std::unique_ptr<KeyFile> k;
  if (!KeyFile::Create(DefaultFileSystem(), path, VideoFile(), key).ok()) {
    ADD_FAILURE() << "cannot create " << path;
    return k;
  }
  EXPECT_EQ(KeyFile::Open(DefaultFileSystem(), path, VideoFile(), key, &k), 0) << path;
  return k;
}

// The same for BYINDEX, holding IndexValue(i) for record i, i = 1 to
// `count`, added in that order.
inline std::unique_ptr<KeyFile> IndexKeyOf(const std::string& path, uint32_t count) {
  std::unique_ptr<KeyFile> k = CreateVideoKey(path);
  for (uint32_t i = 1; k != nullptr && i <= count; ++i) k->Insert(IndexValue(i), i);
  return k;
}

inline Bytes ReadBytes(const std::string& path) {
  const std::string s = testing::ReadAll(path);
  return Bytes(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  testing::WriteAll(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace storage::keytest
