// One key file as the fuzzer makes it: the first byte chooses which (the
// eight of VIDEO.DAT or TYPES.K01), the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kKeys[] = {"VIDEO.K01", "VIDEO.K02", "VIDEO.K03", "VIDEO.K04", "VIDEO.K05",
                                      "VIDEO.K06", "VIDEO.K07", "VIDEO.K08", "TYPES.K01"};
  fuzz::Files files = fuzz::Catalogue();
  files[kKeys[data[0] % 9]].assign(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::WriteFiles(files);
  fuzz::ReadCatalogue();
  const int code = fuzz::Check();
  if (code < 0 || code > 2) fuzz::Fault("--check exit code");
  return 0;
}
