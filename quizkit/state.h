// quizkit's state for one run: the command and its arguments as given on
// the command line. Everything quizkit reads lives in the results of its
// readers (class_results.h, check.h), not here.
#pragma once

#include <string>

namespace quizkit {

enum class Command { help, check, show, results, report, convert };
enum class Format { text, csv, json, xlsx };

struct QuizKit {
  Command command = Command::help;
  std::string test_file = "kvizuj.cfg";  // check, show: a path; results, report: a name in the class folder
  std::string class_dir = ".";           // results, report
  Format format = Format::text;          // results
  std::string output;                    // report: the page; results --xlsx: the workbook;
                                         // convert: OUT, "" for standard output
  std::string input;                     // convert: IN
  bool to_cp852 = false;                 // convert: the direction
};

// The test file's name when none is given, as quiz has it.
inline constexpr const char* default_test_file = "kvizuj.cfg";

}  // namespace quizkit
