// Times each sorting method on every path the processor has, beside its
// plain version, on the same random numbers, and prints nanoseconds per
// comparison side by side.
//
//   sort_benchmark [--benchmark_filter=...] [--benchmark_repetitions=N]
//   (a release build, please)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sortbench/plain_sorts.h"
#include "sortbench/sorting.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using sortbench::Path;

// Positions 1 to n hold values from 0 to n - 1, as the program's number
// file does; position 0 is not used.
std::vector<std::int16_t> random_numbers(int n) {
  std::mt19937 generator(20240601U + static_cast<unsigned>(n));
  std::uniform_int_distribution<int> draw(0, n - 1);
  std::vector<std::int16_t> numbers(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= n; ++k)
    numbers[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(draw(generator));
  return numbers;
}

struct Method {
  const char* name;
  void (*plain)(std::int16_t numbers[], int n);
  void (*fast)(std::int16_t numbers[], int n, Path path);
  double (*comparisons)(int n, const std::vector<std::int16_t>& input);
};

const Method methods[] = {
    {"TRMAX", sortbench::plain::TRMAX, sortbench::TRMAX,
     [](int n, const std::vector<std::int16_t>&) { return static_cast<double>(n) * (n + 1) / 2 - 1; }},
    {"BUBLE", sortbench::plain::BUBLE, sortbench::BUBLE,
     [](int n, const std::vector<std::int16_t>&) { return static_cast<double>(n - 1) * (n - 1); }},
    {"BUBLESORT", [](std::int16_t numbers[], int n) { sortbench::plain::BUBLESORT(numbers, n); },
     [](std::int16_t numbers[], int n, Path path) { sortbench::BUBLESORT(numbers, n, path); },
     [](int n, const std::vector<std::int16_t>& input) {
       std::vector<std::int16_t> numbers = input;
       return static_cast<double>(sortbench::plain::BUBLESORT(numbers.data(), n)) * (n - 1);
     }},
};

constexpr int sizes[] = {1000, 8000, 32000};

// Each iteration sorts a fresh copy; the copy is a few microseconds against
// milliseconds of sorting.
template <class Sort>
void time_sort(benchmark::State& state, const Method& method, Sort sort) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::int16_t> input = random_numbers(n);
  std::vector<std::int16_t> numbers(input.size());
  for (auto _ : state) {
    numbers = input;
    sort(numbers.data(), n);
    benchmark::DoNotOptimize(numbers.data());
    benchmark::ClobberMemory();
  }
  state.counters["comparisons"] = method.comparisons(n, input);
}

#if defined(__x86_64__)
// The ceiling of each vector path: an exchange of two values as the sorts
// write it is one minimum and one maximum per lane, so no method can make
// comparisons faster than the processor runs these. Eight independent
// chains keep every unit busy; the empty asm keeps them in registers. A
// macro, as each function must be compiled for its own instruction set.
#define EXCHANGE_ROUNDS(V, SPLAT, MIN, MAX, REG)                                                             \
  V a0 = SPLAT(1), a1 = SPLAT(2), a2 = SPLAT(3), a3 = SPLAT(4), a4 = SPLAT(5), a5 = SPLAT(6), a6 = SPLAT(7), \
    a7 = SPLAT(8);                                                                                           \
  const V b = SPLAT(3);                                                                                      \
  for (long r = 0; r < rounds; ++r) {                                                                        \
    a0 = MIN(a0, b);                                                                                         \
    a1 = MAX(a1, b);                                                                                         \
    a2 = MIN(a2, b);                                                                                         \
    a3 = MAX(a3, b);                                                                                         \
    a4 = MIN(a4, b);                                                                                         \
    a5 = MAX(a5, b);                                                                                         \
    a6 = MIN(a6, b);                                                                                         \
    a7 = MAX(a7, b);                                                                                         \
    asm volatile("" : REG(a0), REG(a1), REG(a2), REG(a3), REG(a4), REG(a5), REG(a6), REG(a7));               \
  }
#define XMM_OR_YMM(x) "+x"(x)
#define ANY_VECTOR(x) "+v"(x)

void exchange_ceiling_sse2(long rounds) {
  EXCHANGE_ROUNDS(__m128i, _mm_set1_epi16, _mm_min_epi16, _mm_max_epi16, XMM_OR_YMM)
}
__attribute__((target("avx2"))) void exchange_ceiling_avx2(long rounds) {
  EXCHANGE_ROUNDS(__m256i, _mm256_set1_epi16, _mm256_min_epi16, _mm256_max_epi16, XMM_OR_YMM)
}
__attribute__((target("avx512f,avx512bw"))) void exchange_ceiling_avx512bw(long rounds) {
  EXCHANGE_ROUNDS(__m512i, _mm512_set1_epi16, _mm512_min_epi16, _mm512_max_epi16, ANY_VECTOR)
}

// Reported as method "exchange" with n = 0: nanoseconds per lane of a
// minimum-and-maximum pair, the floor of nanoseconds per comparison.
struct Ceiling {
  Path path;
  int lanes;
  void (*run)(long rounds);
};
const Ceiling ceilings[] = {{Path::sse2, 8, exchange_ceiling_sse2},
                            {Path::avx2, 16, exchange_ceiling_avx2},
                            {Path::avx512bw, 32, exchange_ceiling_avx512bw}};

// Plain functions with the choices in the arguments: the library keeps
// what it registers, which the static analyzer cannot see through a lambda.
void time_ceiling(benchmark::State& state) {
  const Ceiling& c = ceilings[static_cast<std::size_t>(state.range(1))];
  constexpr long rounds = 1000000;
  for (auto _ : state) {
    (void)_;
    c.run(rounds);
  }
  state.counters["comparisons"] = static_cast<double>(rounds) * 4 * c.lanes;
}

void register_ceilings() {
  for (std::size_t k = 0; k < std::size(ceilings); ++k) {
    if (!sortbench::path_supported(ceilings[k].path)) continue;
    const std::string name = std::string("exchange/") + sortbench::path_name(ceilings[k].path);
    // The library keeps what it registers, which the analyzer cannot see.
    // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
    benchmark::internal::Benchmark* b = benchmark::internal::RegisterBenchmarkInternal(
        new benchmark::internal::FunctionBenchmark(name.c_str(), time_ceiling));
    b->Args({0, static_cast<std::int64_t>(k)});
  }
}
#else
void register_ceilings() {}
#endif

// Arguments: n, the method's index, the path's index (-1: plain).
void time_method(benchmark::State& state) {
  const Method& method = methods[static_cast<std::size_t>(state.range(1))];
  if (state.range(2) < 0) {
    time_sort(state, method, method.plain);
    return;
  }
  const Path path = sortbench::all_paths[static_cast<std::size_t>(state.range(2))];
  time_sort(state, method, [&method, path](std::int16_t numbers[], int n) { method.fast(numbers, n, path); });
}

// Names are "method/version/n/...", the version "plain" or a path's name.
// Per method the plain version first, then the paths from the narrowest,
// so that the runs of one method lie close together in time.
void register_benchmarks() {
  for (std::size_t m = 0; m < std::size(methods); ++m) {
    for (int p = -1; p < static_cast<int>(std::size(sortbench::all_paths)); ++p) {
      if (p >= 0 && !sortbench::path_supported(sortbench::all_paths[p])) continue;
      const std::string version = p < 0 ? "plain" : sortbench::path_name(sortbench::all_paths[p]);
      benchmark::internal::Benchmark* b =
          benchmark::internal::RegisterBenchmarkInternal(new benchmark::internal::FunctionBenchmark(
              (std::string(methods[m].name) + "/" + version).c_str(), time_method));
      for (const int n : sizes) b->Args({n, static_cast<std::int64_t>(m), p});
    }
  }
}

// The usual console report, then a table of nanoseconds per comparison,
// each version a column, with the speed-up of the fastest path over the
// plain version. CPU time, not wall time: on a shared machine the wall
// clock also counts other programs. With repetitions a cell is the median.
class ComparisonTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string name = run.benchmark_name();
      const std::size_t first = name.find('/');
      const std::size_t second = name.find('/', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const double comparisons = run.counters.at("comparisons").value;
      const double ns = run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations) / comparisons;
      const std::size_t third = name.find('/', second + 1);  // "/repeats:N"
      const Key key{name.substr(0, first), std::stoi(name.substr(second + 1, third - second - 1))};
      if (cells_.count(key) == 0) rows_.push_back(key);
      cells_[key][name.substr(first + 1, second - first - 1)].push_back(ns);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    // The columns: plain, then the paths from the narrowest, those that ran.
    std::vector<std::string> versions = {"plain"};
    for (const Path path : sortbench::all_paths) versions.emplace_back(sortbench::path_name(path));
    std::erase_if(versions, [this](const std::string& version) {
      return std::none_of(cells_.begin(), cells_.end(),
                          [&](const auto& row) { return row.second.count(version) > 0; });
    });
    std::printf("\nns per comparison\n\n| method | n |");
    for (const std::string& version : versions) std::printf(" %s |", version.c_str());
    std::printf(" speed-up |\n|---|---:|");
    for (std::size_t k = 0; k <= versions.size(); ++k) std::printf("---:|");
    std::printf("\n");
    for (const Key& key : rows_) {
      std::map<std::string, std::vector<double>>& row = cells_.at(key);
      if (key.second == 0) {
        std::printf("| %s | - |", key.first.c_str());
      } else {
        std::printf("| %s | %d |", key.first.c_str(), key.second);
      }
      double fastest = 0;
      for (const std::string& version : versions) {
        const double ns = median(row[version]);
        if (ns > 0 && version != "plain" && (fastest == 0 || ns < fastest)) fastest = ns;
        if (ns > 0) {
          std::printf(" %.3f |", ns);
        } else {
          std::printf(" |");
        }
      }
      const double plain = median(row["plain"]);
      if (plain > 0 && fastest > 0) {
        std::printf(" %.0fx |\n", plain / fastest);
      } else {
        std::printf(" |\n");
      }
    }
  }

 private:
  static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  using Key = std::pair<std::string, int>;  // method, n
  std::vector<Key> rows_;                   // as the benchmarks ran
  std::map<Key, std::map<std::string, std::vector<double>>> cells_;
};

}  // namespace

int main(int argc, char** argv) {
  register_ceilings();
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ComparisonTable reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
