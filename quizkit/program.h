// quizkit's commands from the command line to the exit status.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "quiz/register.h"
#include "quizkit/check.h"
#include "quizkit/state.h"
#include "quizkit/text.h"

namespace quizkit {

// Exit statuses.
inline constexpr int status_ok = 0;
inline constexpr int status_problems = 1;  // check: the test has problems; convert: nothing written
inline constexpr int status_failure = 2;   // a file cannot be read or written, or the command is wrong

// What a command makes, byte for byte as quizkit writes it, for a program
// that serves it instead of writing it: the result (standard output, or the
// page that report writes to its file), the messages for standard error,
// and the exit status. The quiz's readers must throw, not end the program
// (catch_read_failures, class_results.h).
struct Output {
  int status = status_ok;
  std::string bytes;
  std::string errors;  // lines "quizkit: ...\n", as on standard error
};

// quizkit check on the test file at path: the findings as data (none when
// the file cannot be read at all) and as the text quizkit prints.
struct CheckOutput : Output {
  std::optional<CheckResult> result;
};
CheckOutput check_output(const std::string& path, const OutputCharset& charset);

// quizkit results (text, --csv, --json, --xlsx) and report on the class
// folder dir with its test test_name. CSV, JSON and the workbook are UTF-8
// whatever the charset; the text and the page come in the charset. The
// report says it was made at made, in the local time.
enum class ClassView { text, csv, json, report, xlsx };
Output class_output(const std::string& dir, const std::string& test_name, ClassView view,
                    const OutputCharset& charset,
                    std::chrono::milliseconds lock_wait = quiz::register_lock_wait,
                    std::chrono::system_clock::time_point made = std::chrono::system_clock::now());

// Reads the arguments after the program's name; false with a message (UTF-8)
// when they make no command.
bool parse_command_line(const std::vector<std::string>& args, QuizKit& kit, std::string& error);

// Runs the command: the result on standard output, messages on standard
// error, both in the terminal's character set (CSV and JSON in UTF-8).
int run_command(const QuizKit& kit, const OutputCharset& charset);

// The whole program: arguments to exit status.
int run_quizkit(const std::vector<std::string>& args);

}  // namespace quizkit
