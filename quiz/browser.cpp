// The results browser: pupils ten to a page, then one pupil's answers
// question by question.
#include "quiz/browser.h"

#include <algorithm>
#include <limits>
#include <string>

#include "console/attribute.h"
#include "console/text.h"
#include "console/text_file.h"
#include "quiz/program.h"
#include "quiz/register.h"
#include "quiz/test_file.h"
#include "quiz/test_run.h"

namespace quiz {

namespace {

using namespace con::color;

constexpr int page_size = 10;
constexpr int first_list_row = 7;

std::string register_path(const Quiz& quiz) { return quiz.prefix + register_name; }

// Calls visit for each line of the register, in file order.
template <typename Visit>
void for_each_pupil(const Quiz& quiz, Visit visit) {
  const std::string path = register_path(quiz);
  con::TextFile file;
  file.open_read(path, con::Accept::regular);
  for (Record record; read_record(file, path, record);) visit(record);
  file.close();
}

// Pupils page_start + 1 to page_start + 10, each on the row its number gives.
void show_page(const Quiz& quiz, int page_start) {
  for_each_pupil(quiz, [page_start](const Record& r) {
    if (r.number > page_start && r.number <= page_start + page_size) {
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

bool has_pupils(const Quiz& quiz) {
  if (!file_exists(quiz, register_name)) return false;
  bool any = false;
  for_each_pupil(quiz, [&any](const Record&) { any = true; });
  return any;
}

int last_pupil(const Quiz& quiz) {
  int last = 0;
  for_each_pupil(quiz, [&last](const Record& r) { last = std::max<int>(last, r.number); });
  return last;
}

bool in_register(const Quiz& quiz, int pupil) {
  bool found = false;
  for_each_pupil(quiz, [&](const Record& r) { found = found || r.number == pupil; });
  return found;
}

std::int16_t choose_pupil(Quiz& quiz) {
  const int last = last_pupil(quiz);

  int page_start = 0;
  for (;;) {
    draw_frame(quiz, Form::bare);
    show_page(quiz, page_start);
    write_at(10, 22, "Stlac 0 az 9 pre vyber ziaka. o-stranka vpred, p-stranka vzad");
    const std::uint8_t key = read_plain_key();
    if (key >= '0' && key <= '9') {
      const int chosen = page_start + (key == '0' ? page_size : key - '0');
      if (chosen <= std::numeric_limits<std::int16_t>::max() && in_register(quiz, chosen) &&
          file_exists(quiz, sheet_name(static_cast<std::int16_t>(chosen)))) {
        return static_cast<std::int16_t>(chosen);
      }
    } else if (key == 'o' && page_start + page_size < last) {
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

  const AnswerSheet sheet = read_sheet(path, quiz.question_count);
  const std::int16_t pupil_points = sheet.points.value_or(0);

  quiz.pupil_name = sheet.name;
  for (int q = 1; q <= quiz.question_count; ++q) {
    // A sheet with fewer answer lines shows the missing answers as empty.
    const auto index = static_cast<std::size_t>(q - 1);
    const std::string recorded = index < sheet.answers.size() ? sheet.answers[index] : std::string();
    const Question question = read_question(quiz, q);
    draw_frame(quiz, Form::review, static_cast<std::int16_t>(q), answer_points_for(quiz, question, recorded),
               pupil_points);
    if (!question.typed()) {
      const int k = parse_number(recorded);
      const bool own = k >= 1 && k <= question.answer_count;
      show_question(quiz, q, best_answer(quiz, question), own ? k : 0);
    } else {
      const bool right = upper_ascii(question.correct) == upper_ascii(recorded);
      show_question(quiz, q, 0, 0);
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
}

}  // namespace quiz
