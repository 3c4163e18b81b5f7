// The quiz's start-up and menu: the test file chosen and loaded, then the
// menu loop that starts a test run or the results browser.
#pragma once

#include <string>
#include <string_view>

#include "quiz/state.h"

namespace quiz {

// The program's own path up to and including its last backslash.
std::string data_prefix(std::string_view program_path);

// The whole program after the console has started; the exit status.
int run_quiz(Quiz& quiz, int argc, const char* const* argv);

}  // namespace quiz
