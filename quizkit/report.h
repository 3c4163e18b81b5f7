// The class's results as one HTML page for the teacher: the class table,
// a chart of the marks, a chart of each question's success rate (hardest
// first) and the answers most often chosen wrongly. Self-contained: the
// charts are inline SVG, nothing is fetched and no script runs. Printed,
// it fits A4 and keeps its colours.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "quizkit/class_results.h"
#include "quizkit/text.h"

namespace quizkit {

// Text made safe inside HTML: & < > " ' as character references.
std::string html_escape(std::string_view text);

struct QuestionSuccess {
  int question = 0;
  int answered = 0;   // pupils with an answer on their sheet
  double rate = 0.0;  // the share of the question's points they earned, 0 to 1
};

struct WrongAnswer {
  int question = 0;
  std::string label;  // the letter, or the text as first typed (CP852)
  int pupils = 0;
};

struct ClassSummary {
  std::array<int, 6> marks{};            // pupils with marks 1 to 5, finished tests only; [0] unused
  std::vector<QuestionSuccess> success;  // questions worth points, hardest first
  std::vector<WrongAnswer> wrong;        // most frequent first
};

// The most wrong answers the report lists.
inline constexpr std::size_t wrong_answers_listed = 10;

// The figures the charts show. An answer is wrong when it earns less than
// the question's best answer; typed answers count as one whatever their
// case of a to z, as the quiz judges them.
ClassSummary summarize(const ClassResults& results);

// A moment as the clock on the wall shows it.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// The moment in the machine's local time (TZ, /etc/localtime).
LocalTime local_time(std::chrono::system_clock::time_point moment);

// "Vytvorené 18. 12. 2026 o 8:45".
std::string made_text(const LocalTime& made);

// The whole page, in the character set given (UTF-8 on today's terminals),
// saying when it was made.
std::string report_html(const ClassResults& results, const ClassSummary& summary,
                        const OutputCharset& charset, const LocalTime& made);

}  // namespace quizkit
