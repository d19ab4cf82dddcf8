// VIDEO.DAT as the fuzzer makes it, beside the catalogue's sound memo and
// key files: the readers and --check must neither crash nor hang.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Files files = fuzz::Catalogue();
  files["VIDEO.DAT"].assign(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFiles(files);
  fuzz::ReadCatalogue();
  const int code = fuzz::Check();
  if (code < 0 || code > 2) fuzz::Fault("--check exit code");
  return 0;
}
