// The class's results as an Excel workbook (.xlsx): the CSV's table
// (results_header, results_row) on one sheet, numbers as numbers, written
// with libxlsxwriter.
#pragma once

#include <string>

#include "quizkit/class_results.h"

namespace quizkit {

// The sheet's name in the workbook.
inline constexpr const char* workbook_sheet = "Výsledky";

// The workbook's bytes: a bold header row that stays in view (frozen), each
// column as wide as its longest cell (within 6 to 40 characters), then one
// row per pupil. A text is always a text cell, never a formula, whatever it
// begins with; control bytes in it become "?" as in the CSV.
//
// libxlsxwriter writes only to files: the workbook and the library's own
// temporary files go to a private directory made under $TMPDIR (or /tmp),
// removed with everything in it before this returns, on failure too.
// Rows go to disk as they are written (the library's constant-memory
// mode), so a class of any size takes the same memory, one row at a time.
// False, with the reason in error (Slovak, UTF-8), when the directory or
// the workbook cannot be written.
bool results_xlsx(const ClassResults& results, std::string& bytes, std::string& error);

}  // namespace quizkit
