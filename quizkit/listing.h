// What quizkit writes for a person or for another program: the check's
// summary and problems, the test for proofreading, and the class's results
// as a table, as CSV and as JSON. Texts for a person come in the terminal's
// character set; CSV and JSON are always UTF-8.
#pragma once

#include <string>
#include <variant>
#include <vector>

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

// A cell of the results' table: empty, a whole number, or a text (UTF-8,
// as read from the files: a writer makes it safe for its format).
using ResultCell = std::variant<std::monostate, int, std::string>;
using ResultRow = std::vector<ResultCell>;

// The table's header row (Slovak): number, name, points, the maximum, mark,
// state, the total the sheet claims, then each question's answer and points.
ResultRow results_header(const Test& test);

// A pupil's row under it. The sheet's total is there only where its answers
// do not earn it; an answer not given is two empty cells.
ResultRow results_row(const Test& test, const PupilResult& pupil);

// RFC 4180: the header row, then one row per pupil, lines ended by CR LF.
std::string results_csv(const ClassResults& results);

// An array with one object per pupil.
std::string results_json(const ClassResults& results);

// How a sheet's state reads for a person (UTF-8).
std::string state_text(const PupilResult& pupil);

}  // namespace quizkit
