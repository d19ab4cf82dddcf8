// REELKPR.HLP as the fuzzer makes it: the index and every screen it names
// are read as the help window reads them.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "screen/help/help_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WorkDir() + "/REELKPR.HLP";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  screen::HelpFileReader reader;
  if (reader.Open(path) != screen::HelpRead::kOk) return 0;
  std::vector<screen::HelpIndexEntry> index;
  if (reader.ReadIndex(&index) != screen::HelpRead::kOk) return 0;
  size_t read = 0;
  for (const screen::HelpIndexEntry& e : index) {
    screen::HelpScreen screen;
    reader.ReadScreen(e.offset, &screen);
    if (++read == 64) break;
  }
  return 0;
}
