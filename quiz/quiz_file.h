// The test file: its loader, the mark lookup, the question reader, and the
// small text operations the quiz parses its lines with.
//
// A test file holds two title lines, five mark lines ("mark upper lower"),
// lines ignored up to the first "+", then the questions: "+", the question
// text, "-", one to four answer lines "points text"; a last "+" ends the
// test. Questions are not kept: each is read anew from the file when needed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quiz/state.h"

namespace quiz {

inline constexpr int max_answers = 4;

// One question as read_question hands it back; its answer points go into the
// state's answer-points table.
struct Question {
  int answer_count = 0;                              // 0 to 4
  std::array<std::string, max_answers + 1> answers;  // texts of answers 1 to 4
  std::string correct;                               // a typed-answer question's answer text
  // One answer line makes a question whose answer is typed, not chosen.
  bool typed() const { return answer_count == 1; }
};

using TextLineSink = std::function<void(const std::string&)>;

// Where the parts of a test stand in its file, as load_test walks it: what a
// teacher's check of a test before the lesson points at. Lines count from 1.
struct AnswerLine {
  int line = 0;
  std::int16_t points = 0;   // as the quiz scores the answer
  bool whole_number = true;  // the points word reads as a number (else 0)
  bool has_text = false;     // something follows the points word
};
struct QuestionLines {
  int plus_line = 0;                // the "+" before it; 0 for the notes before the first "+"
  int minus_line = 0;               // its "-", 0 when it has none
  bool has_text = false;            // a line before the "-" that is not empty
  std::vector<AnswerLine> answers;  // the answer lines the quiz uses, at most four
  int ignored_answers = 0;          // answer lines past the fourth
  int first_ignored_line = 0;
  bool closed = false;  // a "+" follows, so it counts as a question
};
struct TestLayout {
  std::array<int, 6> mark_lines{};   // where the numbers of each mark begin; [0] unused
  int number_line = 0;               // where the last mark number read begins
  std::vector<QuestionLines> parts;  // the notes, then every question begun by a "+"
  bool parts_cut_short = false;      // more questions than a test can have: the rest is not kept
  std::vector<int> cut_lines;        // lines longer than 255 characters (the first ones)
  int cut_line_count = 0;
};

// Fills titles, mark table, question count and maximum total from the test
// file. A mark line that is not whole numbers, or a bound with a minus sign
// or beyond 16 bits, ends the program with failure 106. With a layout, notes
// where each part of the file stands, as far as the reading got.
void load_test(Quiz& quiz, TestLayout* layout = nullptr);

// Mark 1 to 5 for a number of points: the last mark whose range holds them,
// 5 when none does.
int mark_for(const Quiz& quiz, std::int16_t points);

// Reads question q (1 to the question count) anew from the test file. Each
// question text line goes to text_line as soon as it is read.
Question read_question(Quiz& quiz, int q, const TextLineSink& text_line = {});

// Reads questions 1 to the question count in one pass, each as
// read_question gives it: its text lines go to text_line, then the question
// to visit while its answer points are in the table.
void read_questions(Quiz& quiz, const TextLineSink& text_line,
                    const std::function<void(int q, const Question&)>& visit);

// The points a recorded answer earns: for a choice question the digit of one
// of its answers, for a typed one the answer text apart from the case of
// a to z. Reads the answer-points table of the question read last.
std::int16_t answer_points_for(const Quiz& quiz, const Question& question, const std::string& answer);

// The question's answer worth the most points, the earliest on a tie; 0 for
// a question without answers. Reads the answer-points table too.
int best_answer(const Quiz& quiz, const Question& question);

// Whether prefix + name is a regular file, not a link to one, that can be
// read; never an error.
bool file_exists(const Quiz& quiz, const std::string& name);

// Takes the first word, up to the first blank, off the line; that blank goes
// with it. Without a blank the whole line is the word.
std::string split_first_word(std::string& line);

// A decimal whole number with an optional sign and nothing else, within 16
// bits; none for any other text.
std::optional<std::int16_t> whole_number(std::string_view text);

// A decimal whole number with an optional sign after leading blanks; any
// other text, or a number beyond 16 bits, counts as 0.
std::int16_t parse_number(const std::string& text);

// Letters a to z in upper case; every other byte as it is.
std::string upper_ascii(std::string text);

// a + b kept within 16 bits: a sum of points never wraps round.
std::int16_t add_points(std::int16_t a, int b);

}  // namespace quiz
