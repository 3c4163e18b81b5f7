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
#include <filesystem>
#include <optional>
#include <string>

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
  // The quiz: the pupil once registered, and the answers on the sheet.
  std::optional<int> pupil_number;
  std::string pupil_name;  // UTF-8
  int answered = 0;
  int questions = 0;
};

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
  // The pupil of a quiz session, looked for as soon as its program shows
  // something: a pupil who finishes between two readings of the class
  // directory has held the sheet open only for a moment.
  void identify(int id, const std::filesystem::path& class_dir);
  // The quiz sessions' pupils and answers, read from the class directory
  // with quizkit's readers: the sheet a running quiz holds open names its
  // pupil. Changes the version only when something shown changed.
  void read_quiz_progress(const std::filesystem::path& class_dir);

  // Grows with every change that the teacher would see.
  std::uint64_t version() const { return version_; }
  const std::deque<SessionRow>& rows() const { return rows_; }
  // The rows as sessions.json: {"sessions": [...]}, oldest first.
  std::string json() const;

 private:
  void changed() { ++version_; }
  std::deque<SessionRow> rows_;  // by id, oldest first
  int next_id_ = 1;
  std::uint64_t version_ = 0;
  std::string progress_signature_;  // the class files' sizes and times at the last reading
};

// The pupil number of the answer sheet ("12.tes") that a process holds
// open in dir; nothing when it holds none. Read from /proc/PID/fd, whose
// links are read, never followed.
std::optional<int> open_sheet_number(pid_t pid, const std::filesystem::path& dir);

}  // namespace pcweb
