// What quizkit writes for a person or for another program: the check's
// summary and problems, the test for proofreading, and the class's results
// as a table, as CSV and as JSON. Texts for a person come in the terminal's
// character set; CSV and JSON are always UTF-8.
#pragma once

#include <string>

#include "quizkit/check.h"
#include "quizkit/class_results.h"
#include "quizkit/text.h"

namespace quizkit {

// The summary of the test, then each problem as "FILE:LINE: message".
std::string check_listing(const CheckResult& result, const std::string& path, const OutputCharset& charset);

// Each question with its answers and their points, the best one marked "*".
std::string test_listing(const Test& test, const OutputCharset& charset);

// One line per pupil of the register: number, name, points of the maximum,
// mark, and each answer with its points; an unfinished or missing sheet
// says so.
std::string results_listing(const ClassResults& results, const OutputCharset& charset);

// RFC 4180: a header row, then one row per pupil, lines ended by CR LF.
std::string results_csv(const ClassResults& results);

// An array with one object per pupil.
std::string results_json(const ClassResults& results);

// How a sheet's state reads for a person (UTF-8).
std::string state_text(const PupilResult& pupil);

}  // namespace quizkit
