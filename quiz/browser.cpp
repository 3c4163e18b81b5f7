// The results browser: pupils ten to a page, then one pupil's answers
// question by question.
#include "quiz/browser.h"

#include <algorithm>
#include <limits>
#include <string>

#include "console/attribute.h"
#include "console/text.h"
#include "console/text_file.h"
#include "quiz/frame.h"
#include "quiz/question_view.h"
#include "quiz/quiz_file.h"
#include "quiz/register.h"

namespace quiz {

namespace {

using namespace con::color;

// The page is tied to the digit keys: in choose_pupil 1 to 9 pick the first nine rows and 0 the
// tenth, so a longer page would show pupils that no key reaches.
constexpr int page_size = 10;
constexpr int first_list_row = 7;

// Pupils page_start + 1 to page_start + 10, each on the row its number gives.
void show_page(const Quiz& quiz, int page_start) {
  for_each_pupil(quiz, [page_start](const Record& r) {
    if (r.number > page_start && r.number <= page_start + page_size) {
      // With page_start 10, pupil 11 lands on row 11 - 10 + 7 - 1 = 7 and pupil 20 on row 16. A
      // number missing from the register leaves its row empty.
      write_at(11, r.number - page_start + first_list_row - 1, con::number_text(r.number) + "." + r.rest);
    }
  });
}

void show_no_results(const Quiz& quiz) {
  draw_frame(quiz, Form::bare);
  write_at(10, 7, "Zatial nie su ulozene ziadne vysledky.");
  wait_prompt();
}

void next_flow_row(Quiz& quiz, int background) {
  set_colors(background, light_grey);
  quiz.column = 1;
  ++quiz.row;
}

}  // namespace

// Only a valid choice leaves the loop, so review_pupil checks has_pupils before it calls this.
std::int16_t choose_pupil(Quiz& quiz) {
  const int last = last_pupil(quiz);

  int page_start = 0;
  for (;;) {
    draw_frame(quiz, Form::bare);
    show_page(quiz, page_start);
    write_at(10, 22, "Stlac 0 az 9 pre vyber ziaka. o-stranka vpred, p-stranka vzad");
    const std::uint8_t key = read_plain_key();
    if (key >= '0' && key <= '9') {
      // On the page that starts after pupil 10, key 3 gives 13 and key 0 gives 20.
      const int chosen = page_start + (key == '0' ? page_size : key - '0');
      if (has_sheet(quiz, chosen) && in_register(quiz, chosen)) {
        return static_cast<std::int16_t>(chosen);
      }
    } else if (key == 'o' && page_start + page_size < last) {
      // With 20 as the last number, the page after pupil 10 is the final one, since 10 + 10 is not
      // below 20.
      page_start += page_size;
    } else if (key == 'p' && page_start > 0) {
      page_start -= page_size;
    }
  }
}

void review_pupil(Quiz& quiz) {
  if (!has_pupils(quiz)) {
    show_no_results(quiz);
    return;
  }
  const std::int16_t pupil = choose_pupil(quiz);
  const std::string path = quiz.prefix + sheet_name(pupil);

  const std::int16_t pupil_points = sheet_points(path);

  con::TextFile sheet;
  sheet.open_read_regular(path);
  // run_test writes the name as the sheet's first line, so it must be taken before the answers;
  // draw_frame then shows it from quiz.pupil_name.
  quiz.pupil_name = sheet.read_line();
  for (int q = 1; q <= quiz.question_count; ++q) {
    const std::string recorded = recorded_answer(sheet, path);
    // Reading the question also fills quiz.answer_points, which the scoring and best_answer below
    // depend on, so it has to come first.
    const Question question = read_question(quiz, q);
    const auto question_number = static_cast<std::int16_t>(q);
    if (!question.typed()) {
      const int k = parse_number(recorded);
      // A recorded answer that is no number parses as 0; like a number past the last answer, it
      // earns 0 points and marks nothing red.
      const bool own = k >= 1 && k <= question.answer_count;
      const std::int16_t points = own ? quiz.answer_points[static_cast<std::size_t>(k)] : 0;
      draw_frame(quiz, Form::review, question_number, points, pupil_points);
      show_question(quiz, q, best_answer(quiz, question), own ? k : 0);
    } else {
      const bool right = upper_ascii(question.correct) == upper_ascii(recorded);
      draw_frame(quiz, Form::review, question_number, right ? quiz.answer_points[1] : 0, pupil_points);
      show_question(quiz, q, 0, 0);
      // The flow goes on from the row where show_question left it, below the question text.
      next_flow_row(quiz, green);
      flow_text(quiz, true, "Spravne: " + question.correct);
      if (!right) {
        next_flow_row(quiz, red);
        flow_text(quiz, true, "Odpoved: " + recorded);
      }
      set_colors(black, light_grey);
    }
    wait_prompt();
  }
  sheet.close();
}

}  // namespace quiz
