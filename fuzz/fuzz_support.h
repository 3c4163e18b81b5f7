// What the fuzz targets share: failures caught instead of ending the
// process, and a private folder for the files the readers open by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A run-time error the reader raised; the program would have ended with it.
struct RunError {
  int number;
};

// Makes every run-time error throw RunError (once, at start).
void catch_run_errors();

// A folder of this process's own, removed at exit; ends with "/".
const std::string& scratch_dir();

// Writes the bytes as the whole of scratch_dir() + name.
void put_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// Stops the fuzzer with a finding when a property of the reader fails.
void require(bool holds, const char* what);

}  // namespace fuzz
