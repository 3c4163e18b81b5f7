// The quiz's spine: start-up, the screen frame, the wait prompt and the
// menu.
#include "quiz/program.h"

#include "console/console.h"
#include "console/keys.h"
#include "console/text.h"
#include "quiz/browser.h"
#include "quiz/test_file.h"
#include "quiz/test_run.h"

namespace quiz {

namespace {

using namespace con::color;

void menu_loop(Quiz& quiz) {
  for (;;) {
    draw_frame(quiz, Form::menu);
    quiz.menu_key = read_plain_key();
    if (quiz.menu_key == '1') run_test(quiz);
    if (quiz.menu_key == '2') review_pupil(quiz);
    if (quiz.menu_key == '3') return;
  }
}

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
    write_at(10, 7, "Pocet bodov : spolu " + number(quiz.maximum_total));
  } else {
    write_at(10, 7, "Pocet bodov : " + number(points) + " z " + number(of_points));
  }
  write_at(10, 8, "Meno ziaka  : " + quiz.pupil_name + "    ");
  if (form == Form::review) write_at(10, 9, "Znamka      : " + std::to_string(mark_for(quiz, of_points)));
  if (form == Form::result) write_at(10, 9, "Znamka      : " + std::to_string(mark_for(quiz, points)));
}

void wait_prompt() {
  set_colors(black, light_grey);
  write_at(10, 22, "Stlac klaves <ENTER> pre pokracovanie.");
  read_plain_key();
}

std::uint8_t read_plain_key() {
  const std::uint8_t key = con::read_key();
  if (key == con::key::extended) con::read_key();
  return key;
}

std::string data_prefix(std::string_view program_path) {
  const std::string path = con::short_string(program_path);
  const std::size_t backslash = path.rfind('\\');
  if (backslash == std::string::npos) return {};
  return path.substr(0, backslash + 1);
}

int run_quiz(Quiz& quiz, int argc, const char* const* argv) {
  quiz.prefix = data_prefix(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  if (argc > 1) quiz.test_file = con::short_string(argv[1]);

  if (!file_exists(quiz, quiz.test_file)) {
    // On the screen as it was, in the colours at start.
    write_at(10, 5, "Subor s testom " + quiz.test_file + " neexistuje.");
    write_at(10, 6, "Nebude mozne pokracovat v programe.");
    wait_prompt();
  } else {
    load_test(quiz);
    menu_loop(quiz);
  }
  con::set_background(black);
  con::clear_screen();
  return 0;
}

}  // namespace quiz
