// The results' table written as a workbook by libxlsxwriter, in a private
// temporary directory, and read back.
#include "quizkit/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "quizkit/files.h"
#include "quizkit/listing.h"

namespace quizkit {

namespace {

// Column widths, in characters of the sheet's font.
constexpr double narrowest_column = 6;
constexpr double widest_column = 40;

// Characters of a UTF-8 text.
std::size_t characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t cell_width(const ResultCell& cell) {
  if (const int* number = std::get_if<int>(&cell)) return std::to_string(*number).size();
  if (const std::string* text = std::get_if<std::string>(&cell)) return characters(*text);
  return 0;
}

// Control bytes (an escape sequence from a hand-edited register, a bell)
// shown as "?", as in the CSV and on a terminal; the tab stays.
std::string cell_text(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = '?';
  }
  return text;
}

lxw_error write_row(lxw_worksheet* sheet, lxw_row_t r, const ResultRow& row, lxw_format* format) {
  for (std::size_t c = 0; c < row.size(); ++c) {
    const auto column = static_cast<lxw_col_t>(c);
    lxw_error result = LXW_NO_ERROR;
    if (const int* number = std::get_if<int>(&row[c])) {
      result = worksheet_write_number(sheet, r, column, *number, format);
    } else if (const std::string* text = std::get_if<std::string>(&row[c])) {
      // A string cell: what it holds is shown, never run as a formula.
      result = worksheet_write_string(sheet, r, column, cell_text(*text).c_str(), format);
    }
    if (result != LXW_NO_ERROR) return result;
  }
  return LXW_NO_ERROR;
}

// Fills the workbook; the first of libxlsxwriter's failures.
lxw_error fill(lxw_workbook* book, const ClassResults& results) {
  lxw_worksheet* sheet = workbook_add_worksheet(book, workbook_sheet);
  lxw_format* bold = workbook_add_format(book);
  if (sheet == nullptr || bold == nullptr) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  format_set_bold(bold);

  const ResultRow header = results_header(results.test);
  // Widths first: in constant-memory mode a row is on disk once the next begins.
  std::vector<std::size_t> widths(header.size());
  for (std::size_t c = 0; c < header.size(); ++c) widths[c] = cell_width(header[c]) + 1;  // bold is wider
  for (const PupilResult& pupil : results.pupils) {
    const ResultRow row = results_row(results.test, pupil);
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], cell_width(row[c]));
  }
  for (std::size_t c = 0; c < widths.size(); ++c) {
    const double width = std::clamp(static_cast<double>(widths[c]) + 1, narrowest_column, widest_column);
    const auto column = static_cast<lxw_col_t>(c);
    if (const lxw_error e = worksheet_set_column(sheet, column, column, width, nullptr); e != LXW_NO_ERROR)
      return e;
  }
  worksheet_freeze_panes(sheet, 1, 0);

  if (const lxw_error e = write_row(sheet, 0, header, bold); e != LXW_NO_ERROR) return e;
  lxw_row_t r = 1;
  for (const PupilResult& pupil : results.pupils) {
    if (const lxw_error e = write_row(sheet, r++, results_row(results.test, pupil), nullptr);
        e != LXW_NO_ERROR)
      return e;
  }
  return LXW_NO_ERROR;
}

}  // namespace

bool results_xlsx(const ClassResults& results, std::string& bytes, std::string& error) {
  bytes.clear();
  // Beyond the sheet's columns or rows libxlsxwriter would refuse the
  // cells; a column number past 65,535 would even wrap to a wrong one.
  const std::size_t columns = results_header(results.test).size();
  if (columns > LXW_COL_MAX || results.pupils.size() + 1 > LXW_ROW_MAX) {
    error = "výsledky sa do zošita nezmestia: Excel má najviac 16 384 stĺpcov a 1 048 576 riadkov";
    return false;
  }
  const ScratchDir dir("quizkit");
  if (dir.path().empty()) {
    const int e = dir.error();
    error = e == ENOENT ? "zošit sa nedá vytvoriť: priečinok pre dočasné súbory " + dir.base() + " neexistuje"
            : e == EACCES || e == EPERM
                ? "zošit sa nedá vytvoriť: do priečinka pre dočasné súbory " + dir.base() +
                      " chýba právo zapisovať"
                : "zošit sa nedá vytvoriť: priečinok pre dočasné súbory " + dir.base() + ": " + errno_text(e);
    return false;
  }
  const std::string path = dir.path() + "/vysledky.xlsx";
  std::string tmpdir = dir.path();  // libxlsxwriter asks for a char*
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  lxw_error result = book == nullptr ? LXW_ERROR_MEMORY_MALLOC_FAILED : fill(book, results);
  // Closing writes the file, and frees the workbook whatever happened before.
  if (book != nullptr) {
    const lxw_error closed = workbook_close(book);
    if (result == LXW_NO_ERROR) result = closed;
  }
  if (result != LXW_NO_ERROR) {
    error = "zošit sa nedá zapísať do dočasného priečinka " + dir.path() +
            " (chyba knižnice libxlsxwriter č. " + std::to_string(static_cast<int>(result)) + ")";
    return false;
  }
  if (const int e = read_regular_file(path, bytes); e != 0) {
    bytes.clear();
    error = "zošit sa nedá prečítať z dočasného priečinka " + dir.path() + ": " + errno_text(e);
    return false;
  }
  return true;
}

}  // namespace quizkit
