// The class at a glance: a quiz pupil's state as the roster reads it from
// the quiz's events and the session's own state, and the counts the
// teacher's page shows.
#include "pcweb/teacher/roster.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

namespace pcweb {
namespace {

using Time = SessionRow::Time;
// Hour 9 of day 20000 after the clock's epoch, which is 2024-10-04 09:00 UTC; the list test
// expects exactly this text as the current time.
const Time kNine = Time{} + std::chrono::hours(24 * 20000 + 9);

// Plays the steps, one word each, on a new row of the program; its id.
int play(Roster& roster, const std::string& program, const std::string& steps) {
  // The id comes from the roster and is used for all later steps, so several rows can be played on
  // one roster.
  const int id = roster.open(program, "10.0.0.5", 80, 25, kNine);
  // The process id is derived from the row's id, so a test can compute it and look the row up
  // again with id_of.
  roster.started(id, 1000 + id);
  std::istringstream words(steps);
  std::string step;
  // No steps leave the row just started, which for a quiz means registering. A word that matches
  // none of the lines below does nothing, so a misspelt step would pass unnoticed.
  while (words >> step) {
    if (step == "registered") roster.quiz_event(id, {QuizEvent::Kind::registered, id, 0, 0, "Eva"});
    if (step == "question") roster.quiz_event(id, {QuizEvent::Kind::question, 1, 2, 0, ""});
    if (step == "answered") roster.quiz_event(id, {QuizEvent::Kind::answered, 1, 0, 0, ""});
    // Seven points of seven and mark 1. Only the kind decides the pupil's state, not the result.
    if (step == "finished") roster.quiz_event(id, {QuizEvent::Kind::finished, 7, 7, 1, ""});
    if (step == "detached") roster.detached(id, kNine);
    if (step == "attached") roster.attached(id);
    if (step == "teacher") roster.ended_by_teacher(id);
    if (step == "ended") roster.ended(id, 129, "browser closed");
  }
  return id;
}

// The order of the steps matters. A result outlasts a later detach, end or teacher's end, but a
// new registration replaces it; and the teacher's end counts only if it came before the session's
// own end. Programs other than the quiz have no pupil state.
TEST(Roster, APupilsStateIsWhatTheQuizAndTheSessionTell) {
  const struct {
    const char* program;
    const char* steps;
    std::optional<PupilState> state;
  } cases[] = {
      {"quiz", "", PupilState::registering},
      {"quiz", "registered question", PupilState::writing},
      {"quiz", "registered question answered", PupilState::writing},
      {"quiz", "detached", PupilState::disconnected},
      {"quiz", "registered question detached", PupilState::disconnected},
      {"quiz", "registered question detached attached", PupilState::writing},
      {"quiz", "registered question finished", PupilState::finished},
      {"quiz", "registered question finished ended", PupilState::finished},
      {"quiz", "registered question finished detached", PupilState::finished},
      // The lesson's end after the result: the pupil has handed in all the same.
      {"quiz", "registered question finished teacher ended", PupilState::finished},
      {"quiz", "registered question teacher", PupilState::ended_by_teacher},
      {"quiz", "registered question detached teacher ended", PupilState::ended_by_teacher},
      {"quiz", "registered question ended", PupilState::unfinished},
      {"quiz", "registered question ended teacher", PupilState::unfinished},
      {"quiz", "ended", PupilState::unfinished},
      // A quiz run for others takes the next pupil's test after a result.
      {"quiz", "registered question finished registered", PupilState::writing},
      {"chartable", "", std::nullopt},
      {"chartable", "teacher ended", std::nullopt},
  };
  for (const auto& c : cases) {
    // A new roster for each case, so no row of an earlier case can affect the state.
    Roster roster;
    const int id = play(roster, c.program, c.steps);
    EXPECT_EQ(pupil_state(*roster.find(id)), c.state) << c.program << ": " << c.steps;
  }
}

TEST(Roster, TheListCountsThePupilsByStateAndSaysWhoTheTeacherEnded) {
  // All rows share one roster here, because the counts and the order of the list are what is
  // tested.
  Roster roster;
  const char* const steps[] = {
      "registered question",          "registered question answered", "",
      "registered question detached", "registered question finished", "registered question finished ended",
      "registered question teacher",  "registered question ended",
  };
  for (const char* s : steps) play(roster, "quiz", s);
  // The ninth row is no quiz, so it must appear in the list but not in the counts.
  const int other = play(roster, "minefield", "");
  EXPECT_EQ(roster.id_of(1000 + other), other);
  // Goes through the process id, as a caller that knows only the program would. This has to come
  // before ended, after which the id is no longer found.
  roster.ended_by_teacher(roster.id_of(1000 + other));
  roster.ended(other, 129, "ended from the server");
  EXPECT_EQ(roster.id_of(1000 + other), 0) << "ended: no program";

  const auto doc = nlohmann::json::parse(roster.json(kNine));
  // The counts add up to 8, one for each quiz row: the two being written are the first two, and
  // the two finished include one whose session has already ended.
  EXPECT_EQ(doc["counts"], nlohmann::json::parse(R"({"registering":1,"writing":2,"disconnected":1,
      "finished":2,"ended_by_teacher":1,"unfinished":1})"));
  EXPECT_EQ(doc["now"], "2024-10-04T09:00:00Z");
  const auto& rows = doc["sessions"];
  ASSERT_EQ(rows.size(), 9U);
  const char* const states[] = {"writing",  "writing",  "registering",      "disconnected",
                                "finished", "finished", "ended_by_teacher", "unfinished"};
  // Rows are listed in the order they were opened, so the index matches the steps above.
  for (std::size_t i = 0; i < std::size(states); ++i) EXPECT_EQ(rows[i]["pupil_state"], states[i]) << i;
  EXPECT_EQ(rows[6]["ended_by_teacher"], true);
  EXPECT_EQ(rows[7]["ended_by_teacher"], false);
  EXPECT_EQ(rows[7]["exit"], 129) << "kept for scripts";
  // Null rather than a missing key or a made-up state, while the teacher's end is still told for
  // such a program.
  EXPECT_TRUE(rows[8]["pupil_state"].is_null());
  EXPECT_EQ(rows[8]["ended_by_teacher"], true);
}

}  // namespace
}  // namespace pcweb
