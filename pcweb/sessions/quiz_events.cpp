/*
 * Turns the quiz's stream of bytes into events, one for each well-formed line. feed gathers bytes
 * until a newline completes a line, then parse_quiz_event takes the first word as the kind and
 * checks the rest against what that kind requires. A line that does not parse is dropped without a
 * report. The unfinished line and the overlong mark last between calls, so a read may end
 * anywhere, and one reader must get the bytes of one stream in order.
 */
#include "pcweb/sessions/quiz_events.h"

#include <charconv>

#include "quizkit/text.h"

namespace pcweb {

namespace {

// The next word, up to a blank, taken off the front of text.
std::string_view take_word(std::string_view& text) {
  const std::size_t blank = text.find(' ');
  const std::string_view word = text.substr(0, blank);
  // Without a blank the word is all of text; npos + 1 would wrap to 0 and leave it in place.
  text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
  return word;
}

// A whole number the quiz writes (a 16-bit one), or nothing.
std::optional<int> number(std::string_view word) {
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || ec != std::errc() || end != word.data() + word.size() || value < -32768 ||
      value > 32767)
    return std::nullopt;
  return value;
}

// The numbers that make up the rest of a line, exactly count of them.
std::optional<std::vector<int>> numbers(std::string_view rest, std::size_t count) {
  // take_word would swallow a last blank unnoticed and "3 20 " would pass as two numbers. A
  // doubled blank needs no test here: it yields an empty word, which number refuses.
  if (!rest.empty() && rest.back() == ' ') return std::nullopt;
  std::vector<int> values;
  // Reads at most one number beyond count, enough to tell that there are too many.
  while (!rest.empty() && values.size() <= count) {
    const auto value = number(take_word(rest));
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

}  // namespace

std::optional<QuizEvent> parse_quiz_event(std::string_view line) {
  const std::string_view word = take_word(line);
  QuizEvent event;
  if (word == "registered") {
    const auto pupil = number(take_word(line));
    if (!pupil || *pupil < 1) return std::nullopt;
    event.kind = QuizEvent::Kind::registered;
    event.number = *pupil;
    // The name is all that follows the number, blanks included, and may be empty.
    event.name = quizkit::cp852_to_display(line);
    return event;
  }
  const struct {
    std::string_view word;
    QuizEvent::Kind kind;
    std::size_t count;
  } kinds[] = {{"question", QuizEvent::Kind::question, 2},
               {"answered", QuizEvent::Kind::answered, 1},
               {"finished", QuizEvent::Kind::finished, 3},
               {"ended", QuizEvent::Kind::ended, 0}};
  // "finished 14 20 2" gives number 14, of 20 and mark 2; a kind with fewer numbers leaves the
  // other fields at their defaults.
  for (const auto& k : kinds) {
    if (word != k.word) continue;
    const auto values = numbers(line, k.count);
    if (!values) return std::nullopt;
    event.kind = k.kind;
    if (k.count > 0) event.number = (*values)[0];
    if (k.count > 1) event.of = (*values)[1];
    if (k.count > 2) event.mark = (*values)[2];
    return event;
  }
  return std::nullopt;
}

std::vector<QuizEvent> QuizEventReader::feed(std::string_view bytes) {
  std::vector<QuizEvent> events;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!overlong_) {
      // Tested before appending, so line_ never grows past kMaxLine. The rest of such a line is
      // skipped up to its newline, and reading resumes with the next one.
      if (line_.size() + piece.size() > kMaxLine) {
        overlong_ = true;
        line_.clear();
      } else {
        line_ += piece;
      }
    }
    // No newline yet: the piece waits in line_ for the next call. Fed "answ" and then "ered
    // 3\nques", the second call returns one event and keeps "ques".
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
    if (!overlong_) {
      if (auto event = parse_quiz_event(line_)) events.push_back(std::move(*event));
    }
    line_.clear();
    overlong_ = false;
  }
  return events;
}

}  // namespace pcweb
