// The test file: titles, mark table, and the questions read one at a time.
#include "quiz/quiz_file.h"

#include <algorithm>
#include <limits>

#include "console/io_error.h"
#include "console/safe_open.h"
#include "console/text_file.h"

namespace quiz {

namespace {

constexpr int mark_count = 5;

std::string test_path(const Quiz& quiz) { return quiz.prefix + quiz.test_file; }

// Passes over blanks and line ends.
void skip_blanks(con::TextFile& file) {
  while (file.peek() >= 0 && file.peek() <= ' ') file.get();
}

// A whole number (after blanks and line ends); anything else, or a number
// beyond 16 bits, ends the program with failure 106.
std::int16_t read_short_number(con::TextFile& file, const std::string& path) {
  const long long value = file.read_number();
  if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
    con::run_error(con::failure::invalid_numeric, {}, path);
  }
  return static_cast<std::int16_t>(value);
}

// One number of a mark line. The bounds are points ranges, so a sign on one
// is refused like any other text that is not a mark bound.
std::int16_t read_mark_number(con::TextFile& file, const std::string& path, bool bound) {
  skip_blanks(file);
  if (bound && file.peek() == '-') con::run_error(con::failure::invalid_numeric, {}, path);
  return read_short_number(file, path);
}

}  // namespace

std::int16_t add_points(std::int16_t a, int b) {
  const int sum = a + b;
  return static_cast<std::int16_t>(std::clamp<int>(sum, std::numeric_limits<std::int16_t>::min(),
                                                   std::numeric_limits<std::int16_t>::max()));
}

void load_test(Quiz& quiz) {
  const std::string path = test_path(quiz);
  con::TextFile file;
  file.open_read_regular(path);
  quiz.title1 = file.read_line();
  quiz.title2 = file.read_line();
  for (int i = 1; i <= mark_count; ++i) {
    read_mark_number(file, path, false);  // the line's place gives the mark
    quiz.marks[static_cast<std::size_t>(i)].upper = read_mark_number(file, path, true);
    quiz.marks[static_cast<std::size_t>(i)].lower = read_mark_number(file, path, true);
    file.skip_line();
  }

  // Each "+" closes the question before it (the first closes the lines
  // before the questions), so the count is one less than the "+" lines.
  int plus_lines = 0;
  std::int16_t total = 0;
  std::int16_t best = 0;
  bool in_answers = false;
  int answers = 0;
  while (!file.eof()) {
    std::string line = file.read_line();
    if (line == "+") {
      plus_lines = std::min(plus_lines + 1, std::numeric_limits<std::int16_t>::max() + 1);
      total = add_points(total, best);
      best = 0;
      in_answers = false;
    } else if (in_answers) {
      if (++answers <= max_answers) best = std::max(best, parse_number(split_first_word(line)));
    } else if (line == "-") {
      in_answers = true;
      answers = 0;
    }
  }
  file.close();
  quiz.question_count = static_cast<std::int16_t>(std::max(plus_lines - 1, 0));
  quiz.maximum_total = total;
}

int mark_for(const Quiz& quiz, std::int16_t points) {
  int mark = mark_count;
  for (int i = 1; i <= mark_count; ++i) {
    const MarkRange& range = quiz.marks[static_cast<std::size_t>(i)];
    if (range.lower <= points && points <= range.upper) mark = i;
  }
  return mark;
}

Question read_question(Quiz& quiz, int q, const TextLineSink& text_line) {
  con::TextFile file;
  file.open_read_regular(test_path(quiz));
  // The count of "+" lines starts at line 1: titles and mark lines take part.
  for (int plus_lines = 0; plus_lines < q && !file.eof();) {
    if (file.read_line() == "+") ++plus_lines;
  }

  // A question whose "-" line is missing ends at the next "+" with no answers.
  bool has_answers = false;
  while (!file.eof()) {
    const std::string line = file.read_line();
    if (line == "-") {
      has_answers = true;
      break;
    }
    if (line == "+") break;
    if (text_line) text_line(line);
  }

  Question question;
  int lines = 0;
  while (has_answers && !file.eof()) {
    std::string line = file.read_line();
    if (line == "+") break;
    if (++lines > max_answers) continue;  // no room for a fifth answer
    const auto k = static_cast<std::size_t>(lines);
    quiz.answer_points[k] = parse_number(split_first_word(line));
    question.answers[k] = line;
  }
  file.close();

  question.answer_count = std::min(lines, max_answers);
  // Entries past the question's own answers hold 0, so nothing an earlier
  // question left there is ever scored; for a typed answer entry 2 is what
  // a wrong answer earns.
  for (auto k = static_cast<std::size_t>(question.answer_count) + 1; k <= max_answers; ++k) {
    quiz.answer_points[k] = 0;
  }
  if (question.typed()) question.correct = question.answers[1];
  return question;
}

bool file_exists(const Quiz& quiz, const std::string& name) {
  return con::regular_file_exists(quiz.prefix + name);
}

std::string split_first_word(std::string& line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos) {
    std::string word = std::move(line);
    line.clear();
    return word;
  }
  std::string word = line.substr(0, blank);
  line.erase(0, blank + 1);
  return word;
}

std::optional<std::int16_t> whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int16_t>::max() + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::int16_t parse_number(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return 0;
  return whole_number(std::string_view(text).substr(start)).value_or(0);
}

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace quiz
