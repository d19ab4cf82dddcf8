// Replays a fuzz target's corpus as an ordinary test: every file under the
// directories named on the command line goes through the target once.
//
//   fuzz_TARGET [--part K/N] DIRECTORY...
//
// With --part, the inputs (all directories' together, in name order) are
// dealt into N parts and only part K (from 0) is replayed, so that N tests
// side by side replay the whole corpus. An empty corpus fails.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  size_t part = 0, parts = 1;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--part") {
    unsigned long k = 0, n = 0;
    char extra = 0;
    if (std::sscanf(argv[2], "%lu/%lu%c", &k, &n, &extra) != 2 || n == 0 || k >= n) {
      std::fprintf(stderr, "--part takes K/N with K below N, not %s\n", argv[2]);
      return 2;
    }
    part = k;
    parts = n;
    first = 3;
  }
  std::vector<std::filesystem::path> inputs;
  for (int i = first; i < argc; ++i) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(argv[i])) {
      if (e.is_regular_file()) inputs.push_back(e.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  size_t count = 0;
  for (size_t i = part; i < inputs.size(); i += parts) {
    std::ifstream in(inputs[i], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  std::printf("%zu of the corpus's %zu inputs replayed\n", count, inputs.size());
  return inputs.empty() ? 1 : 0;
}
