// The lines a quiz run for a class tells its host on the descriptor that
// QUIZ_EVENTS_FD names (quiz(1)): who registered, how far the pupil has
// got, the result, the end. The class list is made of these alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pcweb {

struct QuizEvent {
  enum class Kind { registered, question, answered, finished, ended };
  Kind kind = Kind::ended;
  // registered: the pupil number; question and answered: k; finished: the points.
  int number = 0;
  // question: of how many; finished: the best total.
  int of = 0;
  int mark = 0;      // finished
  std::string name;  // registered: UTF-8, control bytes as "?"
};

// One line, without its line feed; nothing for a line that is no event
// (a quiz of another version, or bytes that are not the quiz's).
std::optional<QuizEvent> parse_quiz_event(std::string_view line);

// The events of a stream, whatever its pieces: a line is taken once its
// line feed has come.
class QuizEventReader {
 public:
  // A name is at most 255 bytes: a line longer than this is no event, and
  // is passed over up to its line feed without being kept.
  static constexpr std::size_t kMaxLine = 512;

  std::vector<QuizEvent> feed(std::string_view bytes);

 private:
  std::string line_;
  bool overlong_ = false;  // passing over the rest of a line too long
};

}  // namespace pcweb
