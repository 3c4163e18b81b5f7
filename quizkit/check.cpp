// The check of a test file: the loader's layout of the file, weighed line
// by line.
#include "quizkit/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>

#include "console/io_error.h"
#include "console/safe_open.h"
#include "quiz/quiz_file.h"
#include "quizkit/class_results.h"
#include "quizkit/text.h"

namespace quizkit {

namespace {

// check_test loads a test file with the quiz's own loader and collects everything questionable in
// it as problems tied to line numbers. The loader fills two things: the Quiz, with marks and
// totals, and a TestLayout, which remembers the lines they came from. The checks of marks and
// questions compare the two and need a complete load; those of long lines and of the encoding run
// in any case. Each check only appends to the result, and check_test sorts it by line at the end.
// mark_table_text separately puts the mark ranges into one line of text.
constexpr int mark_count = 5;
constexpr int bound_limit = 255;  // the mark table's bounds are bytes on the PC

std::string range_text(int from, int to) {
  return from == to ? std::to_string(from) : std::to_string(from) + "–" + std::to_string(to);
}

// "1 riadok", "3 riadky", "7 riadkov".
std::string lines_text(int n) {
  return std::to_string(n) + (n == 1 ? " riadok" : n >= 2 && n <= 4 ? " riadky" : " riadkov");
}

void add(CheckResult& result, int line, Flaw flaw, std::string message) {
  result.problems.push_back({line, flaw, std::move(message)});
}

// Goes over the table twice: first each mark's own range against the limits and the maximum total,
// then each reachable total against all the ranges. Gaps and overlaps show only in the second
// pass.
void check_marks(CheckResult& result, const quiz::TestLayout& layout) {
  const quiz::Quiz& quiz = result.quiz;
  const int maximum = quiz.maximum_total;
  // mark_lines is indexed by the mark, 1 to 5, like quiz.marks.
  const auto mark_line = [&](int i) { return layout.mark_lines[static_cast<std::size_t>(i)]; };
  for (int i = 1; i <= mark_count; ++i) {
    const quiz::MarkRange& m = quiz.marks[static_cast<std::size_t>(i)];
    const std::string mark = "známka " + std::to_string(i) + ": ";
    // This check stands apart from the chain below, so one mark can get both this flaw and one of
    // the others.
    if (m.upper > bound_limit || m.lower > bound_limit) {
      add(result, mark_line(i), Flaw::bound_above_255,
          mark + "hranica " + std::to_string(std::max(m.upper, m.lower)) +
              " je nad 255; tabuľka známok má hranice 0 až 255");
    }
    // The order of the branches matters, and a mark gets at most one of these flaws. Reversed
    // bounds come first, since they make no range to compare. With a maximum of 9, the range 15 to
    // 20 is out of reach, while 9 to 10 only extends beyond the maximum.
    if (m.lower > m.upper) {
      add(result, mark_line(i), Flaw::empty_mark_range,
          mark + "dolná hranica " + std::to_string(m.lower) + " je nad hornou " + std::to_string(m.upper) +
              ": túto známku nedostane nikto");
    } else if (m.lower > maximum) {
      add(result, mark_line(i), Flaw::mark_out_of_reach,
          mark + "body " + range_text(m.lower, m.upper) + " sa nedajú dosiahnuť, test má najviac " +
              std::to_string(maximum));
    } else if (m.upper > maximum) {
      add(result, mark_line(i), Flaw::mark_beyond_maximum,
          mark + "rozsah " + range_text(m.lower, m.upper) + " siaha nad najvyšší súčet " +
              std::to_string(maximum));
    }
  }

  // Every total from 0 to the maximum, in runs of the same marks covering it.
  const auto covering = [&](int points) {
    // One bit more than there are marks, so that bit i stands for mark i; bit 0 stays unset.
    std::bitset<mark_count + 1> marks;
    for (int i = 1; i <= mark_count; ++i) {
      const quiz::MarkRange& m = quiz.marks[static_cast<std::size_t>(i)];
      marks[static_cast<std::size_t>(i)] = m.lower <= points && points <= m.upper;
    }
    return marks;
  };
  for (int from = 0; from <= maximum;) {
    const auto marks = covering(from);
    // The run grows while the next total is covered by the very same marks, so a gap of many
    // points gives one message. With the ranges 9–10, 6–9, 3–5, 2–2 and 1–1 and a maximum of 10,
    // the runs are 0, 1, 2, 3–5, 6–8, 9 and 10: 0 is uncovered and 9 belongs to marks 1 and 2.
    int to = from;
    while (to < maximum && covering(to + 1) == marks) ++to;
    if (marks.none()) {
      // A gap belongs to no mark line, so it is reported at the line of mark 5, the mark these
      // points get.
      add(result, mark_line(mark_count), Flaw::uncovered_points,
          "body " + range_text(from, to) + " nepokrýva žiadny riadok známok: dostanú známku 5");
    } else if (marks.count() > 1) {
      std::string which;
      int last = 0;
      for (int i = 1; i <= mark_count; ++i) {
        if (!marks[static_cast<std::size_t>(i)]) continue;
        which += (which.empty() ? "" : ", ") + std::to_string(i);
        // The loop goes upwards, so last ends as the highest mark covering the run, the one that
        // applies. The problem is put on its line.
        last = i;
      }
      add(result, mark_line(last), Flaw::overlapping_marks,
          "body " + range_text(from, to) + " patria známkam " + which + ": platí " + std::to_string(last) +
              ", neskorší riadok");
    }
    // to is never below from, so each round moves on by at least one point.
    from = to + 1;
  }
}

void check_questions(CheckResult& result, const quiz::TestLayout& layout) {
  const std::vector<quiz::QuestionLines>& parts = layout.parts;
  // parts[0] is what stands before the first + line, and part i is question i. Without a second
  // part there is no question to look at, and parts[1] below would not exist.
  if (parts.size() <= 1) {
    add(result, layout.mark_lines[mark_count], Flaw::no_plus_line,
        "v súbore nie je riadok „+“: test nemá otázky");
    return;
  }
  if (parts[0].minus_line > 0) {
    add(result, parts[0].minus_line, Flaw::answers_in_notes,
        "riadok „-“ pred prvou otázkou: riadky pod ním sa až po „+“ rátajú ako odpovede a ich body pribudnú "
        "k najvyššiemu súčtu");
  }
  if (result.quiz.question_count == 0) {
    add(result, parts[1].plus_line, Flaw::no_questions, "test nemá ani jednu otázku");
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const quiz::QuestionLines& p = parts[i];
    const std::string question = "otázka " + std::to_string(i) + ": ";
    // The + closing the last question also opens a part after it. If that part is empty, the file
    // simply ends as it should; it is reported only when it has text, a - line or answers.
    if (!p.closed) {
      if (p.minus_line > 0 || p.has_text || !p.answers.empty()) {
        add(result, p.plus_line, Flaw::unclosed_question,
            "otázka za týmto riadkom nemá na konci riadok „+“: quiz ju nepoloží a jej body nezaráta");
      }
      // An unclosed part is never asked, so its answers are not examined further.
      continue;
    }
    // Line numbers begin at 1, so 0 means that the part has no - line. The problem then goes to
    // the + line, as there is no - line to point to.
    if (p.minus_line == 0) {
      add(result, p.plus_line, Flaw::no_answers,
          question + "chýba riadok „-“ a odpovede, žiak ju nemôže zodpovedať");
    } else if (p.answers.empty()) {
      add(result, p.minus_line, Flaw::no_answers, question + "nemá odpovede, žiak ju nemôže zodpovedať");
    }
    for (const quiz::AnswerLine& a : p.answers) {
      if (!a.whole_number) {
        add(result, a.line, Flaw::points_not_a_number,
            question + "body odpovede nie sú celé číslo, odpoveď má 0 bodov");
      }
    }
    // Exactly one answer makes a question one to be typed, so its text and points are checked on
    // that answer's own line. With several answers one with points above 0 is enough, and the flaw
    // goes to the - line they share.
    if (p.answers.size() == 1) {
      if (!p.answers[0].has_text) {
        add(result, p.answers[0].line, Flaw::empty_typed_answer,
            question + "odpoveď na napísanie nemá text, uznaná by bola len prázdna odpoveď");
      }
      if (p.answers[0].points <= 0) {
        add(result, p.answers[0].line, Flaw::no_points, question + "správne napísaná odpoveď nedáva body");
      }
    } else if (p.answers.size() > 1 && std::all_of(p.answers.begin(), p.answers.end(),
                                                   [](const quiz::AnswerLine& a) { return a.points <= 0; })) {
      add(result, p.minus_line, Flaw::no_points, question + "žiadna odpoveď nedáva body");
    }
    if (p.ignored_answers > 0) {
      add(result, p.first_ignored_line, Flaw::ignored_answers,
          question + lines_text(p.ignored_answers) + " odpovedí za štvrtou quiz nečíta");
    }
  }
  if (layout.parts_cut_short) {
    add(result, parts.back().plus_line, Flaw::too_many_questions,
        "viac otázok, než test môže mať (32767): ďalšie sa nekontrolujú");
  }
}

void check_cut_lines(CheckResult& result, const quiz::TestLayout& layout) {
  for (const int line : layout.cut_lines) {
    add(result, line, Flaw::long_line, "riadok má viac ako 255 znakov, quiz ho skráti");
  }
  // cut_lines may list fewer lines than cut_line_count has counted. The rest is told as one number
  // at the last listed line, which needs at least one listed line whenever the difference is above
  // 0.
  const int unlisted = layout.cut_line_count - static_cast<int>(layout.cut_lines.size());
  if (unlisted > 0) {
    add(result, layout.cut_lines.back(), Flaw::long_line,
        "a ďalšie dlhé riadky: " + std::to_string(unlisted));
  }
}

// A file saved by a UTF-8 editor: quiz would show each accented letter as
// two or three other characters.
void check_encoding(CheckResult& result, const std::string& path) {
  const int fd = con::open_regular(path, O_RDONLY);
  // A file that can't be opened here adds no problem about its encoding.
  if (fd < 0) return;
  Utf8Evidence evidence;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is repeated, not taken for the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Characters may be cut at the buffer's edge; the evidence keeps the begun character until the
    // next piece.
    evidence.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  if (evidence.is_utf8()) {
    add(result, evidence.first_line(), Flaw::utf8_file,
        "súbor je v UTF-8, nie v CP852: quiz ukáže písmená s diakritikou ako iné znaky "
        "(prevod: quizkit convert --to-cp852)");
  }
}

}  // namespace

CheckResult check_test(const std::string& path) {
  CheckResult result;
  result.quiz.test_file = path;
  quiz::TestLayout layout;
  try {
    // The layout is passed by address and so keeps what was noted before a failure; the handler
    // takes number_line from it.
    quiz::load_test(result.quiz, &layout);
    result.loaded = true;
  } catch (const ReadFailure& failure) {
    // Only a bad number in a mark line becomes a problem of the file. Other read failures go on to
    // the caller, and no result is returned.
    if (failure.number != con::failure::invalid_numeric) throw;
    add(result, layout.number_line, Flaw::unreadable_mark,
        "riadok známky nie sú tri celé čísla (hranice bez znamienka): quiz tu skončí s chybou 106");
  }
  // After a failed load the marks and questions may be only partly filled, and judging them would
  // report flaws the file doesn't have.
  if (result.loaded) {
    check_marks(result, layout);
    check_questions(result, layout);
  }
  check_cut_lines(result, layout);
  check_encoding(result, path);
  // The checks add problems by kind, not by line. The stable sort keeps that order within a line,
  // so a bound above 255 comes before the same mark's range flaw.
  std::stable_sort(result.problems.begin(), result.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  return result;
}

std::string mark_table_text(const quiz::Quiz& quiz) {
  std::string text;
  for (int i = 1; i <= mark_count; ++i) {
    const quiz::MarkRange& m = quiz.marks[static_cast<std::size_t>(i)];
    // Reversed bounds are written as "nikto", since no total fits them. The bounds are turned
    // round to read upwards: the line "1 10 9" becomes "1: 9–10".
    text += (i == 1 ? "" : ", ") + std::to_string(i) + ": " +
            (m.lower > m.upper ? std::string("nikto") : range_text(m.lower, m.upper));
  }
  return text;
}

}  // namespace quizkit
