// Times each sorting method against its plain version on the same random
// numbers, and prints nanoseconds per comparison side by side.
//
//   sort_benchmark [--benchmark_filter=...]   (a release build, please)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sortbench/plain_sorts.h"
#include "sortbench/sorting.h"

namespace {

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

double trmax_comparisons(int n, const std::vector<std::int16_t>&) {
  return static_cast<double>(n) * (n + 1) / 2 - 1;
}

double buble_comparisons(int n, const std::vector<std::int16_t>&) {
  return static_cast<double>(n - 1) * (n - 1);
}

double bublesort_comparisons(int n, const std::vector<std::int16_t>& input) {
  std::vector<std::int16_t> numbers = input;
  return static_cast<double>(sortbench::plain::BUBLESORT(numbers.data(), n)) * (n - 1);
}

// Each iteration sorts a fresh copy; the copy is a few microseconds against
// milliseconds of sorting.
template <auto Sort, auto Comparisons>
void time_sort(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::int16_t> input = random_numbers(n);
  std::vector<std::int16_t> numbers(input.size());
  for (auto _ : state) {
    numbers = input;
    Sort(numbers.data(), n);
    benchmark::DoNotOptimize(numbers.data());
    benchmark::ClobberMemory();
  }
  state.counters["comparisons"] = Comparisons(n, input);
}

void plain_trmax(std::int16_t numbers[], int n) { sortbench::plain::TRMAX(numbers, n); }
void plain_buble(std::int16_t numbers[], int n) { sortbench::plain::BUBLE(numbers, n); }
void plain_bublesort(std::int16_t numbers[], int n) { sortbench::plain::BUBLESORT(numbers, n); }
void fast_bublesort(std::int16_t numbers[], int n) { sortbench::BUBLESORT(numbers, n); }

// Names are "method/version/n".
BENCHMARK(time_sort<plain_trmax, trmax_comparisons>)->Name("TRMAX/plain")->Arg(1000)->Arg(8000)->Arg(32000);
BENCHMARK(time_sort<sortbench::TRMAX, trmax_comparisons>)
    ->Name("TRMAX/fast")
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(32000);
BENCHMARK(time_sort<plain_buble, buble_comparisons>)->Name("BUBLE/plain")->Arg(1000)->Arg(8000)->Arg(32000);
BENCHMARK(time_sort<sortbench::BUBLE, buble_comparisons>)
    ->Name("BUBLE/fast")
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(32000);
BENCHMARK(time_sort<plain_bublesort, bublesort_comparisons>)
    ->Name("BUBLESORT/plain")
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(32000);
BENCHMARK(time_sort<fast_bublesort, bublesort_comparisons>)
    ->Name("BUBLESORT/fast")
    ->Arg(1000)
    ->Arg(8000)
    ->Arg(32000);

// The usual console report, then a table of nanoseconds per comparison with
// the speed-up of each method over its plain version. CPU time, not wall
// time: on a shared machine the wall clock also counts other programs.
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
      const Key key{name.substr(0, first), std::stoi(name.substr(second + 1))};
      if (rows_.count(key) == 0) order_.push_back(key);
      Row& row = rows_[key];
      (name.compare(first + 1, second - first - 1, "plain") == 0 ? row.plain : row.fast) = ns;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n| method | n | plain ns/comparison | fast ns/comparison | speed-up |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    for (const Key& key : order_) {
      const Row& row = rows_.at(key);
      std::printf("| %s | %d | %.3f | %.3f | %.1fx |\n", key.first.c_str(), key.second, row.plain, row.fast,
                  row.fast > 0 ? row.plain / row.fast : 0.0);
    }
  }

 private:
  struct Row {
    double plain = 0;
    double fast = 0;
  };
  using Key = std::pair<std::string, int>;  // method, n
  std::map<Key, Row> rows_;
  std::vector<Key> order_;  // as the benchmarks ran
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ComparisonTable reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
