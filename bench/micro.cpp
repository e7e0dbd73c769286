// Micro-benchmarks of the hot paths (Google Benchmark).
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
