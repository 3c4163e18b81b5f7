// Input/output failures and the run-time error that ends a program.
#pragma once

#include <string_view>

namespace con {

// The failure numbers the programs report.
namespace failure {
inline constexpr int file_not_found = 2;
inline constexpr int access_denied = 5;    // no permission, read-only, a directory, a link or special file
inline constexpr int file_not_open = 103;  // an operation on a file never opened
inline constexpr int write_failure = 101;  // disk full, device error
inline constexpr int invalid_numeric = 106;
}  // namespace failure

// The failure number for a system error number met while reading or
// writing: the numbers above where they apply, the system's own otherwise.
int failure_number(int system_errno, bool writing);

// Ends the program: restores the terminal, writes "Runtime error N" (with a
// short reason and the file name, when given) on standard output and exits
// with status N.
[[noreturn]] void run_error(int number, std::string_view reason = {}, std::string_view file = {});

// Called first by run_error with the failure number, when set. A hook that
// throws keeps the process alive, which lets a fuzzer drive the readers
// through their failures; one that returns lets the program end as usual.
using RunErrorHook = void (*)(int number);
void set_run_error_hook(RunErrorHook hook);

}  // namespace con
