// How fast sizes are read and totals written.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "numtext/numtext.h"

namespace {

// The fixed seed gives the same texts on each run, so timings compare like with like. Each is a
// space and one to eight digits.
std::vector<std::string> sizeTexts(int count) {
  std::mt19937_64 random(7);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(" " + std::to_string(random() % 100'000'000));
  return texts;
}

void BM_ReadNumberSizeText(benchmark::State& state) {
  std::vector<std::string> texts = sizeTexts(4096);
  std::size_t i = 0;
  // The mask wraps the index without a division: 4096 & 4095 is 0. It must stay one less than the
  // number of texts, a power of two.
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::readNumber(texts[i++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNumberSizeText);

void BM_ReadNumberWithExponent(benchmark::State& state) {
  std::vector<std::string> texts;
  std::mt19937_64 random(8);
  // Exponents run from -300 to 279 and the digits stay below 10^18, so each value is below 10^297
  // and within a double's range.
  for (int i = 0; i < 4096; ++i)
    texts.push_back(std::to_string(random() % 1'000'000'000'000'000'000) + "E" +
                    std::to_string(static_cast<int>(random() % 580) - 300));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::readNumber(texts[i++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNumberWithExponent);

void BM_SingleToText(benchmark::State& state) {
  std::vector<float> values;
  std::mt19937 random(9);
  for (int i = 0; i < 4096; ++i) values.push_back(static_cast<float>(random() % 1'000'000'000));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::singleToText(values[i++ & 4095]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleToText);

}  // namespace
