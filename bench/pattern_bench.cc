// Entry patterns against long names: a star and a long literal, many stars,
// and a long part with "?"; the cases that make a backtracking matcher slow.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/name_pattern.h"

namespace {

/// Three hundred names of 40,000 characters, "a" but for their last one.
const std::vector<std::string>& longNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (int i = 0; i < 300; ++i)
      made.push_back(std::string(39999, 'a') + static_cast<char>('c' + i % 20));
    return made;
  }();
  return names;
}

void matchAll(benchmark::State& state, const std::string& pattern) {
  pkzip::NamePattern prepared(pattern);
  std::size_t bytes = 0;
  for (auto _ : state) {
    int matched = 0;
    for (const std::string& name : longNames()) matched += prepared.matches(name);
    benchmark::DoNotOptimize(matched);
    bytes += 300 * 40000;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_StarAndLongLiteral(benchmark::State& state) {
  matchAll(state, "*" + std::string(10000, 'a') + "b*");
}
void BM_ManyStars(benchmark::State& state) {
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*" + std::string(50, 'a');
  matchAll(state, pattern + "*b");
}
void BM_LongSegmentWithQuestionMarks(benchmark::State& state) {
  std::string part;
  for (int i = 0; i < 500; ++i) part += "a?";
  matchAll(state, "*" + part + "b*");
}
void BM_UsualPattern(benchmark::State& state) {
  matchAll(state, "*.txt");
}

BENCHMARK(BM_StarAndLongLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyStars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongSegmentWithQuestionMarks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsualPattern)->Unit(benchmark::kMillisecond);

}  // namespace
