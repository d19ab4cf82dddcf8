// The program's entry point: the run-time preparation, then REELKPR.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("Usage: reelkpr [options]\n");
      return 0;
    }
  }
  return 0;
}
