// The quiz's start-up and menu.
#include "quiz/program.h"

#include "console/console.h"
#include "console/text.h"
#include "quiz/browser.h"
#include "quiz/exam.h"
#include "quiz/frame.h"
#include "quiz/host.h"
#include "quiz/quiz_file.h"

namespace quiz {

namespace {

// In an exam the results are the teacher's to show: key 2 says so, on the
// menu, until the next key.
constexpr std::string_view kResultsClosed = "Vysledky ziakov ukazuje ucitel.";

void menu_loop(Quiz& quiz) {
  bool results_closed = false;
  for (;;) {
    draw_frame(quiz, Form::menu);
    if (results_closed) write_at(10, 11, kResultsClosed);
    results_closed = false;
    quiz.menu_key = read_plain_key();
    if (quiz.menu_key == '1') {
      run_test(quiz);
      // One test a run: the next pupil is the next run.
      if (quiz.exam) return;
    }
    if (quiz.menu_key == '2') {
      if (quiz.exam) {
        results_closed = true;
      } else {
        review_pupil(quiz);
      }
    }
    if (quiz.menu_key == '3') return;
  }
}

}  // namespace

std::string data_prefix(std::string_view program_path) {
  const std::string path = con::short_string(program_path);
  const std::size_t backslash = path.rfind('\\');
  if (backslash == std::string::npos) return {};
  return path.substr(0, backslash + 1);
}

int run_quiz(Quiz& quiz, int argc, const char* const* argv) {
  read_host_settings(quiz);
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
  con::set_background(con::color::black);
  con::clear_screen();
  tell_ended(quiz);
  return 0;
}

}  // namespace quiz
