// The question display and the flowing text writer.
#include "quiz/question_view.h"

#include "console/attribute.h"
#include "quiz/frame.h"

namespace quiz {

namespace {

using namespace con::color;

constexpr int flow_width = 65;  // text columns 11 to 75

}  // namespace

// The position lives in quiz.column and quiz.row, so successive calls continue on the same row:
// the lines of a question flow together as one paragraph.
void flow_text(Quiz& quiz, bool indent, std::string text) {
  while (!text.empty()) {
    const std::string word = split_first_word(text);
    const auto length = static_cast<int>(word.size());
    // At column 60 a word of 5 letters stays (65), its trailing blank falling on the last column,
    // while one of 6 wraps.
    if (quiz.column + length > flow_width) {
      ++quiz.row;
      quiz.column = indent ? 4 : 1;
    }
    write_at(quiz.column + 10, quiz.row + 10, word + " ");
    quiz.column = static_cast<std::int16_t>(quiz.column + length + 1);
  }
}

Question show_question(Quiz& quiz, int q, int green_answer, int red_answer) {
  quiz.column = 1;
  quiz.row = 1;
  set_colors(blue, yellow);
  // Each line is written while the file is read, so position and colours must be set beforehand.
  Question question =
      read_question(quiz, q, [&quiz](const std::string& line) { flow_text(quiz, false, line); });
  ++quiz.row;  // an empty row below the question text

  if (!question.typed()) {
    static constexpr const char* letters[] = {"", "a", "b", "c", "d"};
    for (int k = 1; k <= question.answer_count; ++k) {
      set_colors(black, light_grey);
      if (k == red_answer) set_colors(red, light_grey);
      // Set after red, so a pupil's own answer that is also the best shows green.
      if (k == green_answer) set_colors(green, light_grey);
      quiz.column = 1;
      ++quiz.row;
      // "a)" and its blank take columns 1 to 3, so the text starts at 4, the column that indent
      // returns to.
      flow_text(quiz, true, std::string(letters[k]) + ") " + question.answers[static_cast<std::size_t>(k)]);
    }
  }
  set_colors(black, light_grey);
  return question;
}

}  // namespace quiz
