// The program's entry point: the run-time preparation, then the start
// procedure (runtime/run.h).
#include "runtime/run.h"

int main(int argc, char** argv) { return runtime::Run(argc, argv, nullptr); }
