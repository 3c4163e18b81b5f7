// Taking the test: the name, the register and answer sheet, each question
// shown and answered, and the result.
#include "quiz/exam.h"

#include <algorithm>

#include "console/console.h"
#include "console/text.h"
#include "console/text_file.h"
#include "quiz/frame.h"
#include "quiz/host.h"
#include "quiz/question_view.h"
#include "quiz/quiz_file.h"
#include "quiz/register.h"

namespace quiz {

namespace {

// Letters a to d (either case) as 1 to 4; 0 for any other key.
int letter_place(std::uint8_t key) {
  if (key >= 'a' && key <= 'd') return key - 'a' + 1;
  if (key >= 'A' && key <= 'D') return key - 'A' + 1;
  return 0;
}

// Nothing but blanks (and control bytes, which show as "?" anyway).
bool blank(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// The pupil's name. In an exam a blank one is asked again: the teacher could
// not tell such a pupil from another.
std::string ask_name(const Quiz& quiz) {
  draw_frame(quiz, Form::bare);
  for (;;) {
    write_at(10, 6, "Zadaj svoje meno: ");
    std::string name = con::read_line();
    if (!quiz.exam || !blank(name)) return name;
    draw_frame(quiz, Form::bare);
    write_at(10, 8, "Meno nesmie byt prazdne.");
  }
}

}  // namespace

void run_test(Quiz& quiz) {
  quiz.pupil_name = ask_name(quiz);
  // The name stays in sight while another run may hold the register.
  con::console().flush();

  // Open for the whole run; each line is flushed as it is written, so a run
  // broken off keeps the answers given so far.
  con::TextFile sheet;
  const std::int16_t number = register_pupil(quiz, quiz.pupil_name, sheet);
  tell_registered(quiz, number, quiz.pupil_name);
  std::int16_t earned = 0;
  sheet.write_line(quiz.pupil_name);
  sheet.flush();
  for (int q = 1; q <= quiz.question_count; ++q) {
    draw_frame(quiz, Form::question, static_cast<std::int16_t>(q));
    const Question question = show_question(quiz, q, 0, 0);
    tell_question(quiz, q, quiz.question_count);
    const std::string answer = ask_answer(quiz, question, earned);
    sheet.write(con::number_text(q) + " ");
    sheet.write_line(answer);
    sheet.flush();
    tell_answered(quiz, q);
  }
  sheet.write_line(con::number_text(earned));
  sheet.close();
  tell_finished(quiz, earned, quiz.maximum_total, mark_for(quiz, earned));

  draw_frame(quiz, Form::result, quiz.question_count, earned, quiz.maximum_total);
  wait_prompt();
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
        earned = add_points(earned, quiz.answer_points[static_cast<std::size_t>(k)]);
        return std::to_string(k);
      }
    }
  }
  quiz.column = 1;
  ++quiz.row;
  flow_text(quiz, true, "Odpoved:");
  std::string answer = con::read_line();
  if (upper_ascii(answer) == upper_ascii(question.correct))
    earned = add_points(earned, quiz.answer_points[1]);
  return answer;
}

}  // namespace quiz
