// The quiz's event lines as the server reads them: whole lines, in any
// pieces, and nothing made of what is no event.
#include "pcweb/sessions/quiz_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pcweb {
namespace {

using Kind = QuizEvent::Kind;

// Parsing is strict about the number of fields and their range, and lenient only about the name:
// it may be empty, it is converted from CP852 (0xa0 becomes á), and a control byte such as ESC
// turns into a question mark.
TEST(QuizEvents, LinesAndWhatTheyTell) {
  const struct {
    std::string line;
    // Whether the line is an event at all; when false, the fields after it are only fillers and
    // are not compared.
    bool event;
    Kind kind;
    // Their meaning depends on the kind: for "finished -3 10 5" they are the points, the best
    // possible and the mark, and the points may be negative. Fields a kind does not have stay 0.
    int number, of, mark;
    std::string name;
  } cases[] = {
      {"registered 12 J\xa0na Nov\xa0kov\xa0", true, Kind::registered, 12, 0, 0, "Jána Nováková"},
      {"registered 3 ", true, Kind::registered, 3, 0, 0, ""},
      {"registered 4 a\x1b[2Jb", true, Kind::registered, 4, 0, 0, "a?[2Jb"},
      {"question 2 10", true, Kind::question, 2, 10, 0, ""},
      {"answered 10", true, Kind::answered, 10, 0, 0, ""},
      {"finished -3 10 5", true, Kind::finished, -3, 10, 5, ""},
      {"ended", true, Kind::ended, 0, 0, 0, ""},
      {"", false, Kind::ended, 0, 0, 0, ""},
      {"registered x Eva", false, Kind::ended, 0, 0, 0, ""},
      {"registered 0 Eva", false, Kind::ended, 0, 0, 0, ""},
      {"question 2", false, Kind::ended, 0, 0, 0, ""},
      {"question 2 10 1", false, Kind::ended, 0, 0, 0, ""},
      {"answered 99999", false, Kind::ended, 0, 0, 0, ""},
      {"finished 1 2 3 ", false, Kind::ended, 0, 0, 0, ""},
      {"ended now", false, Kind::ended, 0, 0, 0, ""},
      {"hello 1", false, Kind::ended, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto event = parse_quiz_event(c.line);
    // An assertion that stops the test, since the lines below dereference the event.
    ASSERT_EQ(event.has_value(), c.event) << c.line;
    if (!event) continue;
    EXPECT_EQ(event->kind, c.kind) << c.line;
    EXPECT_EQ(event->number, c.number) << c.line;
    EXPECT_EQ(event->of, c.of) << c.line;
    EXPECT_EQ(event->mark, c.mark) << c.line;
    EXPECT_EQ(event->name, c.name) << c.line;
  }
}

TEST(QuizEvents, AStreamGivesTheSameEventsHoweverItIsSplit) {
  const std::string stream = "registered 1 Eva\nquestion 1 2\nanswered 1\nfinished 3 4 2\nended\n";
  // Runs from single bytes, where most calls complete no line, up to the whole stream in one call.
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    // A new reader for each size, because a reader keeps the unfinished line between calls.
    QuizEventReader reader;
    std::vector<QuizEvent> events;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      // The last piece may be shorter than the others; substr cuts it at the end of the stream.
      for (auto& e : reader.feed(std::string_view(stream).substr(at, piece))) events.push_back(std::move(e));
    }
    ASSERT_EQ(events.size(), 5u) << piece;
    EXPECT_EQ(events[0].name, "Eva");
    EXPECT_EQ(events[3].mark, 2);
    EXPECT_EQ(events[4].kind, Kind::ended);
  }
}

// A line beyond the longest event is passed over whole, however long, and
// costs no more than the longest event's room; the next line counts again.
TEST(QuizEvents, AnOverlongLineIsPassedOver) {
  QuizEventReader reader;
  // The 13 characters before the filler already put this line past kMaxLine, and no newline has
  // come yet.
  EXPECT_TRUE(reader.feed("registered 1 " + std::string(QuizEventReader::kMaxLine, 'x')).empty());
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(reader.feed(std::string(100000, 'y')).empty());
  // The first newline only ends the overlong line. One whole event follows it, and "answer" has to
  // be kept for the next call.
  const auto events = reader.feed("\nanswered 1\nanswer");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::answered);
  // Completes the kept beginning to "answered 2", which shows that normal buffering is back after
  // the skipped line.
  EXPECT_EQ(reader.feed("ed 2\n").at(0).number, 2);
}

}  // namespace
}  // namespace pcweb
