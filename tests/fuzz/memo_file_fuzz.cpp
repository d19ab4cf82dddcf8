// VIDEO.MEM as the fuzzer makes it, beside a sound VIDEO.DAT and keys.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Files files = fuzz::Catalogue();
  files["VIDEO.MEM"].assign(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFiles(files);
  fuzz::ReadCatalogue();
  const int code = fuzz::Check();
  if (code < 0 || code > 2) fuzz::Fault("--check exit code");
  return 0;
}
