// quizkit's commands from the command line to the exit status.
#pragma once

#include <string>
#include <vector>

#include "quizkit/charset.h"
#include "quizkit/state.h"

namespace quizkit {

// Exit statuses.
inline constexpr int status_ok = 0;
inline constexpr int status_problems = 1;  // check: the test has problems; convert: nothing written
inline constexpr int status_failure = 2;   // a file cannot be read or written, or the command is wrong

// Reads the arguments after the program's name; false with a message (UTF-8)
// when they make no command.
bool parse_command_line(const std::vector<std::string>& args, QuizKit& kit, std::string& error);

// Runs the command: the result on standard output, messages on standard
// error, both in the terminal's character set (CSV and JSON in UTF-8).
int run_command(const QuizKit& kit, const OutputCharset& charset);

// The whole program: arguments to exit status.
int run_quizkit(const std::vector<std::string>& args);

}  // namespace quizkit
