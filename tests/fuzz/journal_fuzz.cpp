// VIDEO.JNL as the fuzzer makes it, beside a sound catalogue: the readers
// and --check must neither crash nor hang, and --repair must then leave
// files that --check finds sound.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Files files = fuzz::Catalogue();
  files["VIDEO.JNL"].assign(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFiles(files);
  fuzz::ReadCatalogue();
  const int checked = fuzz::Check();
  if (checked < 0 || checked > 2) fuzz::Fault("--check exit code");
  const int repaired = fuzz::Repair();
  if (repaired == 0 && fuzz::Check() != 0) fuzz::Fault("--check finds problems after --repair");
  if (repaired == 0 && !fuzz::ReadCatalogue()) fuzz::Fault("a reader stopped on files --repair made sound");
  return 0;
}
