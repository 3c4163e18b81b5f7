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
// Questions a test can hold (the count is 16-bit), with the notes before
// them and a last question left open.
constexpr std::size_t max_parts = std::numeric_limits<std::int16_t>::max() + 2;
constexpr std::size_t max_cut_lines = 100;

// A line as the quiz reads it, cut at 255 characters; cut tells whether
// anything was cut off.
std::string read_test_line(con::TextFile& file, bool& cut) {
  std::string line = file.read_string();
  const int next = file.peek();
  cut = next >= 0 && next != '\n' && next != '\r';
  file.skip_line();
  return line;
}

// Whether a points word reads as a number: parse_number gives 0 both for
// "0" and for text that is no number.
bool reads_as_number(const std::string& word) {
  if (parse_number(word) != 0) return true;
  const std::size_t first = word.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const std::size_t digits = first + (word[first] == '+' || word[first] == '-' ? 1 : 0);
  return digits < word.size() && word.find_first_not_of('0', digits) == std::string::npos;
}

// Notes the layout of the file while load_test walks it; without a layout
// it does nothing.
class LayoutNotes {
 public:
  explicit LayoutNotes(TestLayout* layout) : layout_(layout) {
    if (layout_ != nullptr) layout_->parts.emplace_back();
  }

  void line_read(int line, bool cut) {
    if (layout_ == nullptr || !cut) return;
    if (layout_->cut_lines.size() < max_cut_lines) layout_->cut_lines.push_back(line);
    ++layout_->cut_line_count;
  }
  void mark_begins(int mark, int line) {
    if (layout_ != nullptr) layout_->mark_lines[static_cast<std::size_t>(mark)] = line;
  }
  void number_begins(int line) {
    if (layout_ != nullptr) layout_->number_line = line;
  }
  void plus(int line) {
    QuestionLines* p = part();
    if (p == nullptr) return;
    p->closed = true;
    if (layout_->parts.size() >= max_parts) {
      layout_->parts_cut_short = true;
      return;
    }
    layout_->parts.emplace_back().plus_line = line;
  }
  void minus(int line) {
    if (QuestionLines* p = part()) p->minus_line = line;
  }
  void text(const std::string& line) {
    if (QuestionLines* p = part()) p->has_text = p->has_text || !line.empty();
  }
  void answer(int line, int k, const std::string& word, std::int16_t points, const std::string& text) {
    QuestionLines* p = part();
    if (p == nullptr) return;
    if (k <= max_answers) {
      p->answers.push_back({line, points, reads_as_number(word), !text.empty()});
    } else if (p->ignored_answers++ == 0) {
      p->first_ignored_line = line;
    }
  }

 private:
  QuestionLines* part() {
    return layout_ != nullptr && !layout_->parts_cut_short ? &layout_->parts.back() : nullptr;
  }
  TestLayout* layout_;
};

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
std::int16_t read_mark_number(con::TextFile& file, const std::string& path, bool bound, LayoutNotes& notes) {
  skip_blanks(file);
  notes.number_begins(file.line_number());
  if (bound && file.peek() == '-') con::run_error(con::failure::invalid_numeric, {}, path);
  return read_short_number(file, path);
}

// Passes over lines until `count` lines "+" have gone by. The count starts
// at line 1 of the file: titles and mark lines take part in it.
void skip_plus_lines(con::TextFile& file, int count) {
  for (int plus_lines = 0; plus_lines < count && !file.eof();) {
    if (file.read_line() == "+") ++plus_lines;
  }
}

// The question that begins at the file's position: its text lines up to
// "-", its answers up to the "+" that ends it, that "+" taken too.
Question read_question_body(Quiz& quiz, con::TextFile& file, const TextLineSink& text_line) {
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

}  // namespace

std::int16_t add_points(std::int16_t a, int b) {
  const int sum = a + b;
  return static_cast<std::int16_t>(std::clamp<int>(sum, std::numeric_limits<std::int16_t>::min(),
                                                   std::numeric_limits<std::int16_t>::max()));
}

void load_test(Quiz& quiz, TestLayout* layout) {
  const std::string path = test_path(quiz);
  LayoutNotes notes(layout);
  con::TextFile file;
  file.open_read_regular(path);
  bool cut = false;
  quiz.title1 = read_test_line(file, cut);
  notes.line_read(1, cut);
  quiz.title2 = read_test_line(file, cut);
  notes.line_read(2, cut);
  for (int i = 1; i <= mark_count; ++i) {
    skip_blanks(file);
    notes.mark_begins(i, file.line_number());
    read_mark_number(file, path, false, notes);  // the line's place gives the mark
    quiz.marks[static_cast<std::size_t>(i)].upper = read_mark_number(file, path, true, notes);
    quiz.marks[static_cast<std::size_t>(i)].lower = read_mark_number(file, path, true, notes);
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
    const int line_number = file.line_number();
    std::string line = read_test_line(file, cut);
    notes.line_read(line_number, cut);
    if (line == "+") {
      plus_lines = std::min(plus_lines + 1, std::numeric_limits<std::int16_t>::max() + 1);
      total = add_points(total, best);
      best = 0;
      in_answers = false;
      notes.plus(line_number);
    } else if (in_answers) {
      const std::string word = split_first_word(line);
      const std::int16_t points = parse_number(word);
      if (++answers <= max_answers) best = std::max(best, points);
      notes.answer(line_number, answers, word, points, line);
    } else if (line == "-") {
      in_answers = true;
      answers = 0;
      notes.minus(line_number);
    } else {
      notes.text(line);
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
  skip_plus_lines(file, q);
  Question question = read_question_body(quiz, file, text_line);
  file.close();
  return question;
}

void read_questions(Quiz& quiz, const TextLineSink& text_line,
                    const std::function<void(int q, const Question&)>& visit) {
  // Each question's body ends with the "+" before the next one, so one pass
  // meets the same lines as read_question for each q.
  con::TextFile file;
  file.open_read_regular(test_path(quiz));
  skip_plus_lines(file, 1);
  for (int q = 1; q <= quiz.question_count; ++q) visit(q, read_question_body(quiz, file, text_line));
  file.close();
}

std::int16_t answer_points_for(const Quiz& quiz, const Question& question, const std::string& answer) {
  if (question.typed())
    return upper_ascii(question.correct) == upper_ascii(answer) ? quiz.answer_points[1] : 0;
  const int k = parse_number(answer);
  return k >= 1 && k <= question.answer_count ? quiz.answer_points[static_cast<std::size_t>(k)] : 0;
}

int best_answer(const Quiz& quiz, const Question& question) {
  int best = question.answer_count > 0 ? 1 : 0;
  for (int k = 2; k <= question.answer_count; ++k) {
    if (quiz.answer_points[static_cast<std::size_t>(k)] > quiz.answer_points[static_cast<std::size_t>(best)])
      best = k;
  }
  return best;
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
