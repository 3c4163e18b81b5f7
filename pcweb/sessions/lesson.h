// The lesson's switches, which the teacher changes on the page.
#pragma once

#include <cstdint>

namespace pcweb {

// What the teacher switches during a lesson, begun as the command line
// says (--test-closed, --retakes, --pupils-see-results). Each change
// counts for the quizzes that start after it; a quiz that runs goes on as
// it began.
struct Lesson {
  // Whether a new quiz may start: not_opened (closed since the start),
  // open, closed (after it was open).
  enum class Test : std::uint8_t { not_opened, open, closed };
  Test test = Test::open;
  bool retakes = false;             // a pupil may take the test again in the same browser
  bool pupils_see_results = false;  // the quiz runs without QUIZ_EXAM
};

}  // namespace pcweb
