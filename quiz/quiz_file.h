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

// Fills titles, mark table, question count and maximum total from the test
// file. A mark line that is not whole numbers, or a bound with a minus sign
// or beyond 16 bits, ends the program with failure 106.
void load_test(Quiz& quiz);

// Mark 1 to 5 for a number of points: the last mark whose range holds them,
// 5 when none does.
int mark_for(const Quiz& quiz, std::int16_t points);

// Reads question q (1 to the question count) anew from the test file. Each
// question text line goes to text_line as soon as it is read.
Question read_question(Quiz& quiz, int q, const TextLineSink& text_line = {});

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
