// Taking the test: the name, the register and answer sheet, each question
// shown and answered, and the result.
#include "quiz/test_run.h"

#include <algorithm>
#include <limits>

#include "console/console.h"
#include "console/text.h"
#include "console/text_file.h"
#include "quiz/program.h"
#include "quiz/register.h"

namespace quiz {

namespace {

using namespace con::color;

constexpr int flow_width = 65;  // text columns 11 to 75

// Letters a to d (either case) as 1 to 4; 0 for any other key.
int letter_place(std::uint8_t key) {
  if (key >= 'a' && key <= 'd') return key - 'a' + 1;
  if (key >= 'A' && key <= 'D') return key - 'A' + 1;
  return 0;
}

}  // namespace

std::int16_t register_pupil(Quiz& quiz, const std::string& name) {
  const std::string path = quiz.prefix + register_name;
  const RegisterLock lock(path);

  con::TextFile file;
  file.open_read(path);
  int lines = 0;
  int highest = 0;
  while (!file.eof()) {
    std::string line = file.read_line();
    ++lines;
    highest = std::max<int>(highest, parse_number(split_first_word(line)));
  }
  file.close();
  const auto pupil = static_cast<std::int16_t>(
      std::min<int>(std::max(lines, highest) + 1, std::numeric_limits<std::int16_t>::max()));

  file.append(path);
  if (lock.ends_inside_line()) file.write_line();
  file.write(con::number_text(pupil) + " ");
  file.write_line(name);
  file.close();
  return pupil;
}

void run_test(Quiz& quiz) {
  draw_frame(quiz, Form::bare);
  write_at(10, 6, "Zadaj svoje meno: ");
  quiz.pupil_name = con::read_line();
  const std::int16_t pupil = register_pupil(quiz, quiz.pupil_name);
  std::int16_t earned = 0;

  // Open for the whole run; each line goes out as it is written, so a run
  // broken off keeps the answers given so far.
  con::TextFile sheet;
  sheet.create(quiz.prefix + sheet_name(pupil));
  sheet.write_line(quiz.pupil_name);
  for (int q = 1; q <= quiz.question_count; ++q) {
    draw_frame(quiz, Form::question, static_cast<std::int16_t>(q));
    const Question question = show_question(quiz, q, 0, 0);
    const std::string answer = ask_answer(quiz, question, earned);
    sheet.write(con::number_text(q) + " ");
    sheet.write_line(answer);
  }
  sheet.write_line(con::number_text(earned));
  sheet.close();

  draw_frame(quiz, Form::result, quiz.question_count, earned, quiz.maximum_total);
  wait_prompt();
}

void flow_text(Quiz& quiz, bool indent, std::string text) {
  while (!text.empty()) {
    const std::string word = split_first_word(text);
    const auto length = static_cast<int>(word.size());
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
  Question question =
      read_question(quiz, q, [&quiz](const std::string& line) { flow_text(quiz, false, line); });
  ++quiz.row;  // an empty row below the question text

  if (!question.typed()) {
    static constexpr const char* letters[] = {"", "a", "b", "c", "d"};
    for (int k = 1; k <= question.answer_count; ++k) {
      set_colors(black, light_grey);
      if (k == red_answer) set_colors(red, light_grey);
      if (k == green_answer) set_colors(green, light_grey);
      quiz.column = 1;
      ++quiz.row;
      flow_text(quiz, true, std::string(letters[k]) + ") " + question.answers[static_cast<std::size_t>(k)]);
    }
  }
  set_colors(black, light_grey);
  return question;
}

std::string ask_answer(Quiz& quiz, const Question& question, std::int16_t& earned) {
  if (!question.typed()) {
    // A question without answer lines cannot be answered: any key goes on.
    if (question.answer_count == 0) {
      read_plain_key();
      return {};
    }
    for (;;) {
      const int k = letter_place(read_plain_key());
      if (k >= 1 && k <= question.answer_count) {
        std::string answer = std::to_string(k);
        earned = add_points(earned, answer_points_for(quiz, question, answer));
        return answer;
      }
    }
  }
  quiz.column = 1;
  ++quiz.row;
  flow_text(quiz, true, "Odpoved:");
  std::string answer = con::read_line();
  earned = add_points(earned, answer_points_for(quiz, question, answer));
  return answer;
}

}  // namespace quiz
