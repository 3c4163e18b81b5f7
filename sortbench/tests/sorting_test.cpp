// The fast sorting methods against a reference that logs every comparison
// and exchange the methods' rules make, and against the plain versions.
#include "sortbench/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sortbench/plain_sorts.h"

namespace sortbench {
// Test names and messages show a path by its name.
void PrintTo(Path path, std::ostream* out) { *out << path_name(path); }
}  // namespace sortbench

namespace {

using Numbers = std::vector<std::int16_t>;  // position 0 unused
using Exchange = std::pair<int, int>;

// What the rules do, step by step.
struct Log {
  long long comparisons = 0;
  // A pass without exchanges still has its empty entry, so the size of this vector is the number
  // of passes made.
  std::vector<std::vector<Exchange>> exchanges;  // by pass
  // Entry k holds all positions, the unused 0 included, as they stand after pass k + 1.
  std::vector<Numbers> after_pass;
};

void exchange(Numbers& a, int p, int q, Log& log) {
  std::swap(a[static_cast<std::size_t>(p)], a[static_cast<std::size_t>(q)]);
  // Records into the newest pass, so the caller must have opened one with emplace_back first.
  log.exchanges.back().emplace_back(p, q);
}

Log reference_trmax(Numbers& a, int n) {
  Log log;
  // With fewer than two numbers no pass is made and the log stays empty.
  for (int j = n; j >= 2; --j) {
    log.exchanges.emplace_back();
    // The rule includes i = j, where a number meets itself: that never exchanges but counts as a
    // comparison, so pass j makes j of them.
    for (int i = 1; i <= j; ++i) {
      ++log.comparisons;
      // Position j holds the largest value met so far and changes during the pass. With 2, 3, 1
      // and j = 3, the 2 goes to position 3 first, then the 3 replaces it, leaving 1, 2, 3.
      if (a[static_cast<std::size_t>(i)] > a[static_cast<std::size_t>(j)]) exchange(a, i, j, log);
    }
    log.after_pass.push_back(a);
  }
  return log;
}

// BUBLE: n - 1 passes; BUBLESORT (until_no_exchange): passes until one
// makes no exchange.
Log reference_bubble(Numbers& a, int n, bool until_no_exchange) {
  Log log;
  // With until_no_exchange only the break below ends the loop. It is reached because every
  // exchange removes one inversion. For n below 2 that form logs one empty pass, the other form
  // none.
  for (int pass = 1; until_no_exchange || pass <= n - 1; ++pass) {
    log.exchanges.emplace_back();
    // Every pass covers the whole range, even the end that is already sorted, so each one makes n
    // - 1 comparisons.
    for (int i = 1; i <= n - 1; ++i) {
      ++log.comparisons;
      // The comparison is strict, so equal neighbours are never exchanged and a run of equal
      // numbers cannot keep BUBLESORT going.
      if (a[static_cast<std::size_t>(i) + 1] < a[static_cast<std::size_t>(i)]) exchange(a, i, i + 1, log);
    }
    log.after_pass.push_back(a);
    if (until_no_exchange && log.exchanges.back().empty()) break;
  }
  return log;
}

long long exchange_total(const Log& log) {
  long long total = 0;
  for (const auto& pass : log.exchanges) total += static_cast<long long>(pass.size());
  return total;
}

Numbers positions(const std::vector<int>& values) {
  // The braces make one element, the unused position 0. So 2, 3, 1 becomes 0, 2, 3, 1, and an
  // empty list still gives a vector with a valid data pointer.
  Numbers a{0};
  for (const int v : values) a.push_back(static_cast<std::int16_t>(v));
  return a;
}

Numbers random_numbers(int n, int low, int high, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> draw(low, high);
  Numbers a(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 1; k <= n; ++k) a[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(draw(generator));
  return a;
}

Numbers ascending(int n) {
  Numbers a(static_cast<std::size_t>(n) + 1, 0);
  // Distinct values that cross zero: -37 at position 1, -1 at 13, 2 at 14. They fit 16 bits up to
  // n = 10935.
  for (int k = 1; k <= n; ++k) a[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(k * 3 - 40);
  return a;
}

Numbers descending(int n) {
  Numbers a = ascending(n);
  // Starts behind position 0, which has to stay in front.
  std::reverse(a.begin() + 1, a.end());
  return a;
}

struct Data {
  std::string name;
  Numbers numbers;
};

// The smallest value last behind ascending ones: in TRMAX's first pass
// every position passes the largest value before it.
Numbers ascending_smallest_last(int n) {
  Numbers a = ascending(n);
  a[static_cast<std::size_t>(n)] = -32768;
  return a;
}

// Sizes around the blocks of 8, 16 and 32 lanes and the 32, 64 and 128
// passes that a group runs at once (a reversed sort of n distinct numbers
// takes n passes), values over the whole 16-bit range and with many repeats.
std::vector<Data> data_sets() {
  // In "equal" the parentheses ask for 41 elements of value 9, that is 40 numbers and position 0;
  // braces would make a vector of the two elements 41 and 9.
  std::vector<Data> sets = {
      {"empty", positions({})},
      {"one", positions({-7})},
      {"two in order", positions({1, 2})},
      {"two reversed", positions({2, 1})},
      {"two equal", positions({5, 5})},
      {"extremes", positions({32767, -32768, 0, 32767, -32768, -1})},
      {"equal", Numbers(41, 9)},
      {"sorted", ascending(100)},
      {"reversed", descending(100)},
      {"smallest last", ascending_smallest_last(100)},
  };
  for (const int n : {17, 32, 33, 64, 65, 128, 129})
    sets.push_back({"reversed " + std::to_string(n), descending(n)});
  // Each random set takes the next seed, so inserting a size changes the numbers of all sets
  // behind it.
  unsigned seed = 1;
  for (const int n : {3, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65, 130, 301}) {
    sets.push_back({"random " + std::to_string(n), random_numbers(n, -32768, 32767, seed++)});
    // Four possible values make equal neighbours common, which tests that the comparison is
    // strict.
    sets.push_back({"repeats " + std::to_string(n), random_numbers(n, 0, 3, seed++)});
  }
  return sets;
}

// The count of numbers without position 0, which is the n the methods take.
int size(const Numbers& a) { return static_cast<int>(a.size()) - 1; }

Numbers sorted(Numbers a) {
  std::sort(a.begin() + 1, a.end());
  return a;
}

// Every path the processor running the tests has, one test case each; a
// path it lacks is skipped.
class Sorting : public ::testing::TestWithParam<sortbench::Path> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a path's instructions are not tried on
    // a processor without them.
    if (!sortbench::path_supported(path()))
      GTEST_SKIP() << "this processor lacks " << sortbench::path_name(path());
  }
  static sortbench::Path path() { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, Sorting, ::testing::ValuesIn(sortbench::all_paths),
                         [](const ::testing::TestParamInfo<sortbench::Path>& param) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the hyphens are removed. The names must still differ from
                           // each other afterwards.
                           std::string name = sortbench::path_name(param.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

struct Method {
  const char* name;
  void (*sort)(std::int16_t[], int, sortbench::Path);
};
// BUBLESORT returns a tally, which does not fit the pointer type; the lambda drops it and,
// capturing nothing, converts to a plain function pointer.
const Method methods[] = {
    {"TRMAX", sortbench::TRMAX},
    {"BUBLE", sortbench::BUBLE},
    {"BUBLESORT", [](std::int16_t a[], int n, sortbench::Path path) { sortbench::BUBLESORT(a, n, path); }},
};

// The yardstick itself.
TEST(PlainSorting, EveryMethodSortsAscending) {
  struct Plain {
    const char* name;
    void (*sort)(std::int16_t[], int);
  };
  const Plain plain_methods[] = {
      {"TRMAX", sortbench::plain::TRMAX},
      {"BUBLE", sortbench::plain::BUBLE},
      {"BUBLESORT", [](std::int16_t a[], int n) { sortbench::plain::BUBLESORT(a, n); }},
  };
  for (const Data& d : data_sets()) {
    for (const Plain& m : plain_methods) {
      Numbers a = d.numbers;
      m.sort(a.data(), size(d.numbers));
      // The whole vectors are compared, so a changed position 0 fails too.
      EXPECT_EQ(a, sorted(d.numbers)) << m.name << " on " << d.name;
    }
  }
}

TEST_P(Sorting, EveryMethodSortsAscendingLikeThePlainOne) {
  for (const Data& d : data_sets()) {
    const int n = size(d.numbers);
    const Numbers expected = sorted(d.numbers);
    for (const Method& m : methods) {
      Numbers a = d.numbers;
      m.sort(a.data(), n, path());
      EXPECT_EQ(a, expected) << m.name << " on " << d.name;
    }
  }
}

// The same numbers after every pass means the same exchanges in each pass:
// a pass's exchanges follow from the numbers it starts with.
TEST_P(Sorting, TrmaxLeavesTheSameNumbersAfterEveryPass) {
  for (const Data& d : data_sets()) {
    const int n = size(d.numbers);
    Numbers reference = d.numbers;
    const Log log = reference_trmax(reference, n);
    // Passes j = n down to 2 make j comparisons each, in sum n(n + 1)/2 - 1: for n = 3 that is 3 +
    // 2 = 5.
    EXPECT_EQ(log.comparisons, n >= 2 ? n * (n + 1) / 2 - 1 : 0) << d.name;

    Numbers fast = d.numbers;
    Numbers plain = d.numbers;
    for (int j = n; j >= 2; --j) {
      sortbench::trmax_pass(fast.data(), j, path());
      sortbench::plain::trmax_pass(plain.data(), j);
      // Pass j = n is entry 0 and pass j = 2 entry n - 2. A mismatch stops the test, since later
      // passes would start from the wrong numbers.
      ASSERT_EQ(fast, log.after_pass[static_cast<std::size_t>(n - j)]) << d.name << ", pass j = " << j;
      ASSERT_EQ(plain, fast) << d.name << ", pass j = " << j;
    }
  }
}

// Every count of passes, so below, at and above the passes a group runs
// at once, and groups cut short.
TEST_P(Sorting, BubleLeavesTheSameNumbersAfterEveryPass) {
  for (const Data& d : data_sets()) {
    const int n = size(d.numbers);
    Numbers reference = d.numbers;
    const Log log = reference_bubble(reference, n, false);
    // There are n - 1 passes of n - 1 comparisons, so 4 for n = 3.
    EXPECT_EQ(log.comparisons, n >= 2 ? static_cast<long long>(n - 1) * (n - 1) : 0) << d.name;

    for (int passes = 1; passes <= n - 1; ++passes) {
      // Each count starts again from the original numbers, so one call has to do all its passes,
      // and the result is compared with the reference after exactly that many.
      Numbers fast = d.numbers;
      sortbench::bubble_passes(fast.data(), n, passes, path());
      ASSERT_EQ(fast, log.after_pass[static_cast<std::size_t>(passes - 1)])
          << d.name << ", " << passes << " passes";
    }
  }
}

TEST_P(Sorting, BublesortMakesThePassesAndExchangesOfTheRule) {
  for (const Data& d : data_sets()) {
    const int n = size(d.numbers);
    Numbers reference = d.numbers;
    const Log log = reference_bubble(reference, n, true);
    Numbers fast = d.numbers;
    const sortbench::BubleSortTally tally = sortbench::BUBLESORT(fast.data(), n, path());
    EXPECT_EQ(fast, reference) << d.name;
    EXPECT_EQ(tally.passes, static_cast<long long>(log.exchanges.size())) << d.name;
    // For the empty set n - 1 is -1 while the one pass made compares nothing, so the factor is
    // held at 0.
    EXPECT_EQ(tally.passes * std::max(n - 1, 0), log.comparisons) << d.name;
    EXPECT_EQ(tally.exchanges, exchange_total(log)) << d.name;
    Numbers plain = d.numbers;
    // The plain version returns its number of passes, which includes the last one without an
    // exchange.
    EXPECT_EQ(sortbench::plain::BUBLESORT(plain.data(), n), tally.passes) << d.name;
  }
}

TEST_P(Sorting, SmallExamplesMakeTheseExchanges) {
  using Passes = std::vector<std::vector<Exchange>>;
  {
    Numbers a = positions({2, 3, 1});
    const Log log = reference_trmax(a, 3);
    // Pass j = 3 turns 2, 3, 1 into 1, 3, 2 and then 1, 2, 3. Pass j = 2 finds nothing to
    // exchange, hence the empty second list.
    EXPECT_EQ(log.exchanges, (Passes{{{1, 3}, {2, 3}}, {}}));
    Numbers fast = positions({2, 3, 1});
    sortbench::trmax_pass(fast.data(), 3, path());
    EXPECT_EQ(fast, positions({1, 2, 3})) << "TRMAX pass j = 3";
    sortbench::trmax_pass(fast.data(), 2, path());
    EXPECT_EQ(fast, positions({1, 2, 3})) << "TRMAX pass j = 2";
  }
  {
    Numbers a = positions({2, 0, 1});
    const Log buble = reference_bubble(a, 3, false);
    // The 2 moves right twice in the first pass: 2, 0, 1 becomes 0, 2, 1 and then 0, 1, 2.
    EXPECT_EQ(buble.exchanges, (Passes{{{1, 2}, {2, 3}}, {}}));
    Numbers b = positions({2, 0, 1});
    const Log bublesort = reference_bubble(b, 3, true);
    // Both logs agree here because BUBLE's n - 1 = 2 passes end just where BUBLESORT meets its
    // first pass without an exchange.
    EXPECT_EQ(bublesort.exchanges, buble.exchanges);

    Numbers fast = positions({2, 0, 1});
    sortbench::bubble_passes(fast.data(), 3, 1, path());
    EXPECT_EQ(fast, positions({0, 1, 2})) << "BUBLE after its first pass";
    Numbers fast_sort = positions({2, 0, 1});
    const sortbench::BubleSortTally tally = sortbench::BUBLESORT(fast_sort.data(), 3, path());
    EXPECT_EQ(tally.passes, 2);
    EXPECT_EQ(tally.exchanges, 2);
  }
}

TEST_P(Sorting, BublesortWithFewerThanTwoNumbersMakesOneEmptyPass) {
  // A negative n must behave like 0. The pass counted is the one that finds no exchange, as in
  // reference_bubble.
  for (const int n : {-5, 0, 1}) {
    Numbers a = positions({4});
    const sortbench::BubleSortTally tally = sortbench::BUBLESORT(a.data(), n, path());
    EXPECT_EQ(tally.passes, 1) << n;
    EXPECT_EQ(tally.exchanges, 0) << n;
    EXPECT_EQ(a, positions({4})) << n;
  }
}

TEST_P(Sorting, MethodsTouchNothingBeyondPositionN) {
  Numbers a = random_numbers(200, -100, 100, 99);
  const Numbers before = a;
  for (const Method& m : methods) {
    // Restored for each method; otherwise the second would get numbers that are already sorted.
    a = before;
    // 150 is not a multiple of 8, 16 or 32 lanes, so a vector store that runs over the end would
    // change the 50 numbers from position 151 on.
    m.sort(a.data(), 150, path());
    EXPECT_TRUE(std::equal(a.begin() + 151, a.end(), before.begin() + 151)) << m.name;
    EXPECT_EQ(a[0], before[0]) << m.name;
  }
}

}  // namespace
