// The class as the teacher sees it: one row for every session of this
// server run (running, detached, or ended), with the quiz's pupil once
// registered and how far the pupil has got. Pure bookkeeping: the sessions
// report to it, the teacher's page reads it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "pcweb/sessions/quiz_events.h"

namespace pcweb {

struct SessionRow {
  using Time = std::chrono::system_clock::time_point;
  enum class State : std::uint8_t { running, detached, ended };

  int id = 0;
  std::string program;
  std::string peer;
  int cols = 80, rows = 25;
  pid_t pid = -1;
  State state = State::running;
  Time started{};
  Time last_key{};  // the epoch: no key yet
  Time detached_since{};
  std::optional<int> exit_code;
  std::string why;  // how it ended
  // The quiz, as it tells: the pupil once registered, the answers on the
  // sheet, the result once finished.
  struct Result {
    int points = 0, best = 0, mark = 0;
  };
  std::optional<int> pupil_number;
  std::string pupil_name;  // UTF-8
  bool same_name = false;  // another pupil of this run registered by this name
  int tests = 0;           // registrations in this session
  int answered = 0;
  int questions = 0;
  std::optional<Result> result;
  // The teacher ended it (the session, or the whole lesson): asked here,
  // before the program has gone.
  bool ended_by_teacher = false;
};

// A quiz pupil as the teacher reads the class: from the quiz's own events
// and the session's state, never from its screen. A test the quiz has told
// finished stays finished whatever ends the session after.
enum class PupilState : std::uint8_t {
  registering,       // running, no name yet
  writing,           // named, running, not finished
  disconnected,      // the browser gone, the session waiting for it
  finished,          // the quiz told its result
  ended_by_teacher,  // ended by the teacher before a result
  unfinished,        // ended otherwise before a result
};
// Nothing for a session of another program than the quiz.
std::optional<PupilState> pupil_state(const SessionRow& row);
// Its name in sessions.json: "writing", "ended_by_teacher"...
const char* pupil_state_name(PupilState s);

class Roster {
 public:
  // Ended sessions kept for the teacher to see; older ones are dropped.
  static constexpr std::size_t kMaxEnded = 200;

  // A new session's row, running; its id (1, 2, ...).
  int open(std::string program, std::string peer, int cols, int rows, SessionRow::Time now);
  // The row of a session; nullptr when it is not (or no longer) kept.
  SessionRow* find(int id);
  void started(int id, pid_t pid);
  void key(int id, SessionRow::Time now);
  void detached(int id, SessionRow::Time now);
  void attached(int id);
  void ended(int id, std::optional<int> exit_code, std::string why);
  // What a quiz session's program has told of its pupil.
  void quiz_event(int id, const QuizEvent& event);
  // The teacher has ended the session (its own, or the lesson's end).
  void ended_by_teacher(int id);
  // The id of a running program's row; 0 when none.
  int id_of(pid_t pid) const;
  // A new lesson: the ended sessions' rows go (their pupils' numbers and
  // names belong to the lesson before); the sessions still running stay.
  void new_lesson();

  // Grows with every change that the teacher would see.
  std::uint64_t version() const { return version_; }
  const std::deque<SessionRow>& rows() const { return rows_; }
  // The rows as sessions.json: {"sessions": [...], "counts": {...},
  // "now": ...}: the rows oldest first, the quiz's pupils counted by
  // state, and the time of the list (the page tells time since by it).
  std::string json(SessionRow::Time now) const;
  std::string json() const { return json(std::chrono::system_clock::now()); }

 private:
  void changed() { ++version_; }
  void mark_same_names();
  std::deque<SessionRow> rows_;  // by id, oldest first
  int next_id_ = 1;
  std::uint64_t version_ = 0;
};

}  // namespace pcweb
