// The screen frame, placed writes, the wait prompt and key reads.
#include "quiz/frame.h"

#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "console/text.h"
#include "quiz/quiz_file.h"

namespace quiz {

namespace {

using namespace con::color;

std::string number(std::int16_t value) { return con::number_text(value); }

}  // namespace

void set_colors(int background, int text) {
  con::set_background(background);
  con::set_text_color(text);
}

void write_at(int column, int row, std::string_view text) {
  con::go_to(column, row);
  con::write(text);
}

// The screen is cleared first, so callers write their own text after this call. The menu and bare
// forms return before the status lines and ignore the numbers passed.
void draw_frame(const Quiz& quiz, Form form, std::int16_t question, std::int16_t points,
                std::int16_t of_points) {
  set_colors(black, light_grey);
  con::clear_screen();
  set_colors(blue, yellow);
  write_at(10, 4, quiz.title1);
  write_at(10, 5, quiz.title2);
  set_colors(black, light_grey);

  switch (form) {
    case Form::menu:
      write_at(10, 7, "1. Spusti test");
      write_at(10, 8, "2. Zobraz vysledky ziakov");
      write_at(10, 9, "3. Koniec");
      return;
    case Form::bare: return;
    case Form::question:
    case Form::review:
    case Form::result: break;
  }
  write_at(10, 6, "Otazka      : " + number(question) + " z " + number(quiz.question_count));
  if (form == Form::question) {
    // The maximum comes from quiz, so for this form run_test passes only the question number.
    write_at(10, 7, "Pocet bodov : spolu " + number(quiz.maximum_total));
  } else {
    write_at(10, 7, "Pocet bodov : " + number(points) + " z " + number(of_points));
  }
  write_at(10, 8, "Meno ziaka  : " + quiz.pupil_name + "    ");
  // In review, points belongs to one question and of_points is the pupil's total; in a result,
  // points is the total. A total of 15 is thus marked as 15 both in a review of "2 z 15" and in a
  // result of "15 z 20".
  if (form == Form::review) write_at(10, 9, "Znamka      : " + std::to_string(mark_for(quiz, of_points)));
  if (form == Form::result) write_at(10, 9, "Znamka      : " + std::to_string(mark_for(quiz, points)));
}

void wait_prompt() {
  // Callers may leave any colours set, such as those of an answer; the prompt sets its own.
  set_colors(black, light_grey);
  write_at(10, 22, "Stlac klaves <ENTER> pre pokracovanie.");
  read_plain_key();
}

std::uint8_t read_plain_key() {
  const std::uint8_t key = con::read_key();
  if (key == con::key::extended) con::read_key();
  return key;
}

}  // namespace quiz
