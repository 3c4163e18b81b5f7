// Reading a test and a class folder through the quiz's readers.
#include "quizkit/class_results.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "console/io_error.h"
#include "console/safe_open.h"
#include "quiz/register.h"

namespace quizkit {

namespace {

// A register can name at most this many pupils: the numbers are 16-bit.
constexpr std::size_t max_pupils = std::numeric_limits<std::int16_t>::max();

// The hook that catch_read_failures installs. It throws out of the reader that failed, so the
// error number reaches the catch blocks in read_pupil_sheet and read_class unchanged.
[[noreturn]] void throw_read_failure(int number) { throw ReadFailure{number}; }

// An empty dir gives the bare name, and a dir that ends in a slash gets no second one: "" gives
// "t", "a/" and "a" both give "a/t".
std::string in_dir(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

void read_pupil_sheet(Test& test, const std::string& path, PupilResult& pupil) {
  // Sized before the sheet is read, so that a missing or unreadable sheet still leaves one
  // unanswered entry for each question of the test.
  pupil.answers.assign(test.questions.size(), {});
  quiz::AnswerSheet sheet;
  try {
    sheet = quiz::read_sheet(path, test.quiz.question_count);
  } catch (const ReadFailure& failure) {
    pupil.state =
        failure.number == con::failure::file_not_found ? SheetState::missing : SheetState::unreadable;
    pupil.failure = failure.number;
    return;
  }
  std::int16_t sum = 0;
  for (std::size_t q = 0; q < sheet.answers.size(); ++q) {
    PupilAnswer& answer = pupil.answers[q];
    answer.recorded = sheet.answers[q];
    // q counts from 0 here, while points_for takes question numbers from 1.
    answer.points = points_for(test, static_cast<int>(q) + 1, sheet.answers[q]);
    sum = quiz::add_points(sum, answer.points);
  }
  // The total is the answers' sum, whatever the last line says: the mark
  // follows what the answers earn.
  pupil.points = sum;
  // The presence of a total, not the number of answers, makes a sheet complete. One broken off
  // keeps its sum so far but gets no mark.
  if (sheet.points) {
    pupil.state = SheetState::complete;
    pupil.written_points = sheet.points;
    pupil.mark = quiz::mark_for(test.quiz, sum);
  } else {
    pupil.state = SheetState::broken_off;
  }
}

}  // namespace

// Has to run before the functions below read anything: their catch blocks see a reader's error
// only once this hook turns it into a ReadFailure.
void catch_read_failures() { con::set_run_error_hook(throw_read_failure); }

// The number is either one of the con::failure constants or an errno value. EWOULDBLOCK is the one
// read_class puts in for a register that stays locked; numbers without a case go to strerror.
std::string failure_text(int number) {
  switch (number) {
    case con::failure::file_not_found: return "súbor neexistuje";
    case con::failure::access_denied:
      return "nedá sa čítať: je to priečinok, symbolický odkaz alebo zvláštny súbor, alebo chýba právo na "
             "čítanie";
    case con::failure::invalid_numeric: return "riadok nezačína celým číslom";
    case EWOULDBLOCK: return "súbor drží zamknutý iný program príliš dlho";
    default: return std::strerror(number);
  }
}

std::string question_text(const TestQuestion& question) {
  std::string text;
  for (const std::string& line : question.text) {
    // Skipped so that an empty line adds no second blank: "A", "", "B" gives "A B".
    if (line.empty()) continue;
    text += (text.empty() ? "" : " ") + line;
  }
  return text;
}

Test load_whole_test(const std::string& path) {
  Test test;
  test.path = path;
  test.quiz.test_file = path;
  // Comes before read_questions, since the question count it loads is used for the reserve below.
  quiz::load_test(test.quiz);
  test.questions.reserve(static_cast<std::size_t>(test.quiz.question_count));
  std::vector<std::string> text;
  quiz::read_questions(
      test.quiz, [&text](const std::string& line) { text.push_back(line); },
      [&](int, const quiz::Question& question) {
        TestQuestion& q = test.questions.emplace_back();
        q.text = std::move(text);
        // A moved-from vector may hold anything, so it is cleared before the next question's lines
        // are collected in it.
        text.clear();
        q.question = question;
        // The quiz has one answer_points table for the question at hand. Each question keeps its
        // own copy, which points_for puts back when it scores.
        q.points = test.quiz.answer_points;
        q.best = quiz::best_answer(test.quiz, question);
        q.best_points = q.best > 0 ? q.points[static_cast<std::size_t>(q.best)] : 0;
      });
  return test;
}

// q counts from 1 and must not exceed the number of questions. Scoring overwrites
// test.quiz.answer_points with this question's table, which is why test is not const; the table
// stays there until the next call.
std::int16_t points_for(Test& test, int q, const std::string& recorded) {
  const TestQuestion& question = test.questions[static_cast<std::size_t>(q - 1)];
  test.quiz.answer_points = question.points;
  return quiz::answer_points_for(test.quiz, question.question, recorded);
}

std::string answer_label(const TestQuestion& question, const std::string& recorded) {
  if (question.question.typed()) return recorded;
  const int k = quiz::parse_number(recorded);
  // Only a number among the question's answers becomes a letter: 2 gives "b". With three answers,
  // 4 comes back as recorded.
  if (k >= 1 && k <= question.question.answer_count) return std::string(1, static_cast<char>('a' + k - 1));
  return recorded;
}

// failed_path is set before each step that may throw, so the caller can name the file at fault,
// and emptied once neither the test nor the register can fail any more.
ClassResults read_class(const std::string& dir, const std::string& test_name, std::string& failed_path,
                        std::chrono::milliseconds lock_wait) {
  ClassResults results;
  failed_path = in_dir(dir, test_name);
  results.test = load_whole_test(failed_path);

  const std::string register_path = in_dir(dir, quiz::register_name);
  failed_path = register_path;
  std::vector<quiz::RegisterEntry> entries;
  bool more_lines = false;
  // No register yet is not a failure: the caller gets the loaded test, no pupils and a note.
  if (!con::name_taken(register_path)) {
    results.notes.push_back(std::string(quiz::register_name) + ": zatiaľ nie je, test ešte nikto nepísal");
    failed_path.clear();
    return results;
  }
  {
    // Shared: pupils may be registering meanwhile; their line is either
    // wholly there or not yet.
    std::optional<quiz::RegisterLock> lock;
    try {
      // Built in place inside the optional so that the lock outlives the try block and still holds
      // while the register is read. It is let go at the end of the outer block, before the sheets
      // are read.
      lock.emplace(register_path, quiz::RegisterLock::Use::read, lock_wait);
    } catch (const ReadFailure& failure) {
      // A register that opens but does not let go of its lock for so long.
      const bool held =
          failure.number == con::failure::access_denied && con::regular_file_exists(register_path);
      throw ReadFailure{held ? EWOULDBLOCK : failure.number};
    }
    entries = quiz::read_register(register_path, max_pupils, more_lines);
  }
  failed_path.clear();

  for (const quiz::RegisterEntry& entry : entries) {
    if (!entry.number || *entry.number < 1) {
      results.notes.push_back(std::string(quiz::register_name) + ":" + std::to_string(entry.line) +
                              ": riadok nezačína číslom žiaka, vynechaný");
      continue;
    }
    // The reference holds only until the next emplace_back, so it must not be kept beyond this
    // turn of the loop.
    PupilResult& pupil = results.pupils.emplace_back();
    pupil.register_line = entry.line;
    pupil.number = *entry.number;
    pupil.name = entry.name;
    read_pupil_sheet(results.test, in_dir(dir, quiz::sheet_name(pupil.number)), pupil);
  }
  if (more_lines) {
    results.notes.push_back(std::string(quiz::register_name) +
                            ": viac riadkov, než môže mať žiakov; ďalšie vynechané");
  }
  return results;
}

}  // namespace quizkit
