// sortbench's number file loader: the input is a whole "cisla.txt".
#include <unistd.h>

#include <cstdint>

#include "console/io_error.h"
#include "fuzz/fuzz_support.h"
#include "sortbench/number_file.h"
#include "sortbench/state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::catch_run_errors();
  // The loader opens the file by its bare name.
  fuzz::require(chdir(fuzz::scratch_dir().c_str()) == 0, "cannot enter the scratch folder");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static sortbench::SortBench bench;
  fuzz::put_file(sortbench::number_file_name, data, size);
  try {
    sortbench::load_number_file(bench);
  } catch (const fuzz::RunError& e) {
    fuzz::require(e.number == con::failure::invalid_numeric, "the loader fails only with 106");
  }
  return 0;
}
