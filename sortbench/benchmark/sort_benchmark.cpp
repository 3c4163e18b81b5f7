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
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sortbench/plain_sorts.h"
#include "sortbench/sorting.h"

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

// Names are "method/version/n", the version "plain" or a path's name. Per
// method the plain version first, then the paths from the narrowest, so
// that the runs of one method lie close together in time.
void register_benchmarks() {
  for (const Method& method : methods) {
    benchmark::RegisterBenchmark((std::string(method.name) + "/plain").c_str(), [&method](
                                                                                    benchmark::State& state) {
      time_sort(state, method, method.plain);
    })->ArgsProduct({{std::begin(sizes), std::end(sizes)}});
    for (const Path path : sortbench::all_paths) {
      if (!sortbench::path_supported(path)) continue;
      benchmark::RegisterBenchmark((std::string(method.name) + "/" + sortbench::path_name(path)).c_str(),
                                   [&method, path](benchmark::State& state) {
                                     time_sort(state, method, [&method, path](std::int16_t numbers[], int n) {
                                       method.fast(numbers, n, path);
                                     });
                                   })
          ->ArgsProduct({{std::begin(sizes), std::end(sizes)}});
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
      const Key key{name.substr(0, first), std::stoi(name.substr(second + 1))};
      if (cells_.count(key) == 0) rows_.push_back(key);
      const std::string version = name.substr(first + 1, second - first - 1);
      if (std::find(versions_.begin(), versions_.end(), version) == versions_.end())
        versions_.push_back(version);
      cells_[key][version].push_back(ns);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nns per comparison\n\n| method | n |");
    for (const std::string& version : versions_) std::printf(" %s |", version.c_str());
    std::printf(" speed-up |\n|---|---:|");
    for (std::size_t k = 0; k <= versions_.size(); ++k) std::printf("---:|");
    std::printf("\n");
    for (const Key& key : rows_) {
      std::map<std::string, std::vector<double>>& row = cells_.at(key);
      std::printf("| %s | %d |", key.first.c_str(), key.second);
      double fastest = 0;
      for (const std::string& version : versions_) {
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
  std::vector<std::string> versions_;       // as the benchmarks ran
  std::map<Key, std::map<std::string, std::vector<double>>> cells_;
};

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ComparisonTable reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
