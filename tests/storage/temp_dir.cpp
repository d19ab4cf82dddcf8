/*
 * Gives a storage test its own directory, turns halts into C++ exceptions while a guard lives, and
 * reads or alters files as raw bytes.
 */
#include "temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace storage::testing {
namespace {

[[noreturn]] void ThrowHalt(const runtime::HaltInfo& info) { throw HaltThrown(info); }

}  // namespace

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the six X's in place.
  char name[] = "/tmp/rkXXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  // The error_code overload reports a failure instead of throwing, which in a destructor would end
  // the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ThrowOnHalt::ThrowOnHalt() : previous_(runtime::SetHaltHandler(&ThrowHalt)) {}
ThrowOnHalt::~ThrowOnHalt() { runtime::SetHaltHandler(previous_); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void PatchBytes(const std::string& path, size_t offset, const std::string& bytes) {
  // Opening for reading as well keeps the existing bytes; out alone would empty the file.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Truncate(const std::string& path, size_t size) { std::filesystem::resize_file(path, size); }

}  // namespace storage::testing
