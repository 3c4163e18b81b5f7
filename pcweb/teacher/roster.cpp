// The class's sessions, and the quiz's pupils as the quiz tells of them.
#include "pcweb/teacher/roster.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

namespace pcweb {

namespace {

// UTC, as a browser's Date reads it: 2026-03-01T08:15:00Z; null for none.
nlohmann::ordered_json time_json(SessionRow::Time t) {
  // A default Time is the epoch, which the rows use for "not yet": last_key before the first key,
  // detached_since while the browser is there. The page gets null for it, not a date in 1970.
  if (t == SessionRow::Time{}) return nullptr;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

const char* state_name(SessionRow::State s) {
  switch (s) {
    case SessionRow::State::running: return "running";
    case SessionRow::State::detached: return "detached";
    case SessionRow::State::ended: return "ended";
  }
  return "";
}

// Fixes the order of the counts in sessions.json and the size of the counting array in json(),
// which is indexed by the enum's value: a state added to PupilState has to be added here too, or
// its count would land past the end.
constexpr PupilState kPupilStates[] = {PupilState::registering,      PupilState::writing,
                                       PupilState::disconnected,     PupilState::finished,
                                       PupilState::ended_by_teacher, PupilState::unfinished};

}  // namespace

// The order of the tests is the rule: a result wins over everything, then the teacher's ending,
// then the session's own state. So a pupil with a result whose browser has gone is still finished,
// and one ended by the teacher reads so while the program is still running.
std::optional<PupilState> pupil_state(const SessionRow& row) {
  if (row.program != "quiz") return std::nullopt;
  if (row.result) return PupilState::finished;
  if (row.ended_by_teacher) return PupilState::ended_by_teacher;
  switch (row.state) {
    case SessionRow::State::ended: return PupilState::unfinished;
    case SessionRow::State::detached: return PupilState::disconnected;
    case SessionRow::State::running: break;
  }
  return row.pupil_number ? PupilState::writing : PupilState::registering;
}

const char* pupil_state_name(PupilState s) {
  switch (s) {
    case PupilState::registering: return "registering";
    case PupilState::writing: return "writing";
    case PupilState::disconnected: return "disconnected";
    case PupilState::finished: return "finished";
    case PupilState::ended_by_teacher: return "ended_by_teacher";
    case PupilState::unfinished: return "unfinished";
  }
  return "";
}

// Rows are appended with growing ids, which keeps the list oldest first. Dropping a row from the
// middle of the deque invalidates the pointers given out by find(), so none may be kept across a
// call of open() or new_lesson().
int Roster::open(std::string program, std::string peer, int cols, int rows, SessionRow::Time now) {
  // Past the bound, the oldest ended session goes; running ones are
  // bounded by the server's places.
  const auto ended = std::count_if(rows_.begin(), rows_.end(),
                                   [](const SessionRow& r) { return r.state == SessionRow::State::ended; });
  if (static_cast<std::size_t>(ended) >= kMaxEnded) {
    rows_.erase(std::find_if(rows_.begin(), rows_.end(),
                             [](const SessionRow& r) { return r.state == SessionRow::State::ended; }));
  }
  SessionRow& row = rows_.emplace_back();
  row.id = next_id_++;
  row.program = std::move(program);
  row.peer = std::move(peer);
  row.cols = cols;
  row.rows = rows;
  row.started = now;
  changed();
  return row.id;
}

SessionRow* Roster::find(int id) {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [id](const SessionRow& r) { return r.id == id; });
  return it == rows_.end() ? nullptr : &*it;
}

// No changed() here: the pid is not in json(), so the pages have nothing new to show.
void Roster::started(int id, pid_t pid) {
  if (SessionRow* row = find(id)) row->pid = pid;
}

void Roster::key(int id, SessionRow::Time now) {
  SessionRow* row = find(id);
  if (row == nullptr) return;
  // Shown to the second: a change within the same second is no change.
  const bool shown = std::chrono::floor<std::chrono::seconds>(now) !=
                     std::chrono::floor<std::chrono::seconds>(row->last_key);
  // Kept exact even when the version stays: keys at 10.2 s and 10.9 s floor to the same second and
  // count as one change, a key at 11.0 s as another.
  row->last_key = now;
  if (shown) changed();
}

void Roster::detached(int id, SessionRow::Time now) {
  SessionRow* row = find(id);
  if (row == nullptr || row->state != SessionRow::State::running) return;
  row->state = SessionRow::State::detached;
  row->detached_since = now;
  changed();
}

void Roster::attached(int id) {
  SessionRow* row = find(id);
  if (row == nullptr || row->state != SessionRow::State::detached) return;
  row->state = SessionRow::State::running;
  row->detached_since = {};
  changed();
}

void Roster::ended(int id, std::optional<int> exit_code, std::string why) {
  SessionRow* row = find(id);
  if (row == nullptr || row->state == SessionRow::State::ended) return;
  row->state = SessionRow::State::ended;
  row->exit_code = exit_code;
  row->why = std::move(why);
  // The system may give the number to another process later, so the row lets go of it.
  row->pid = -1;
  changed();
}

// Sets the mark only; the state stays as it is until ended() is called. A row already ended is not
// marked, so the mark has to be made before the session is ended.
void Roster::ended_by_teacher(int id) {
  SessionRow* row = find(id);
  if (row == nullptr || row->state == SessionRow::State::ended || row->ended_by_teacher) return;
  row->ended_by_teacher = true;
  changed();
}

// Gives 0 when no row has the pid. No row has that id, since next_id_ starts at 1, so find(0)
// yields nullptr.
int Roster::id_of(pid_t pid) const {
  const auto it = std::find_if(rows_.begin(), rows_.end(), [pid](const SessionRow& r) {
    return r.pid == pid && r.state != SessionRow::State::ended;
  });
  return it == rows_.end() ? 0 : it->id;
}

namespace {

// Names as the teacher tells pupils apart: blanks at the ends and doubled
// ones do not count, nor does the case of a letter (of ASCII's; the quiz's
// own letters are compared as written).
std::string name_key(std::string_view name) {
  // Traced: "  Ab  CD " becomes "ab cd". Leading blanks are skipped while the key is empty, the
  // second of two blanks because the key already ends in one, and the single blank left at the end
  // is popped after the loop.
  std::string key;
  for (const char c : name) {
    const bool blank = c == ' ';
    if (blank && (key.empty() || key.back() == ' ')) continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

}  // namespace

// Takes events for an ended row as well, so a result that comes after the end still turns the
// pupil to finished.
void Roster::quiz_event(int id, const QuizEvent& event) {
  SessionRow* row = find(id);
  if (row == nullptr) return;
  switch (event.kind) {
    case QuizEvent::Kind::registered:
      // A quiz run for others (menu 2 open) may take several tests: the
      // row shows the latest, and counts them.
      row->pupil_number = event.number;
      row->pupil_name = event.name;
      row->tests += 1;
      row->answered = 0;
      row->questions = 0;
      // The earlier test's result must go, or pupil_state would call the new test finished from
      // its start.
      row->result.reset();
      mark_same_names();
      break;
    case QuizEvent::Kind::question: row->questions = event.of; break;
    case QuizEvent::Kind::answered: row->answered = event.number; break;
    case QuizEvent::Kind::finished:
      row->result = SessionRow::Result{event.number, event.of, event.mark};
      // In this event number and of are points, not questions, so the answered count is filled
      // from the questions told before.
      row->answered = row->questions;
      break;
    case QuizEvent::Kind::ended: return;
  }
  changed();
}

void Roster::new_lesson() {
  std::erase_if(rows_, [](const SessionRow& r) { return r.state == SessionRow::State::ended; });
  // With rows gone a name may have become the only one of its kind, so the marks are counted
  // afresh.
  mark_same_names();
  changed();
}

void Roster::mark_same_names() {
  // Two passes, as a row can be marked only once the names are all counted. Ended rows still kept
  // count too; rows without a pupil are left out and have the mark cleared.
  std::map<std::string, int> count;
  for (const SessionRow& r : rows_) {
    if (r.pupil_number) ++count[name_key(r.pupil_name)];
  }
  for (SessionRow& r : rows_) r.same_name = r.pupil_number && count[name_key(r.pupil_name)] > 1;
}

std::string Roster::json(SessionRow::Time now) const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  int counted[std::size(kPupilStates)] = {};
  for (const SessionRow& r : rows_) {
    nlohmann::ordered_json s;
    s["id"] = r.id;
    s["program"] = r.program;
    s["peer"] = r.peer;
    s["cols"] = r.cols;
    s["rows"] = r.rows;
    s["state"] = state_name(r.state);
    s["started"] = time_json(r.started);
    s["last_key"] = time_json(r.last_key);
    s["detached_since"] = time_json(r.detached_since);
    s["exit"] = r.exit_code ? nlohmann::ordered_json(*r.exit_code) : nullptr;
    s["why"] = r.why;
    if (r.pupil_number) {
      s["pupil"] = {{"number", *r.pupil_number}, {"name", r.pupil_name}, {"same_name", r.same_name}};
      s["answered"] = r.answered;
      s["questions"] = r.questions;
      s["tests"] = r.tests;
      if (r.result) {
        s["result"] = {{"points", r.result->points}, {"best", r.result->best}, {"mark", r.result->mark}};
      } else {
        s["result"] = nullptr;
      }
    } else {
      s["pupil"] = nullptr;
    }
    s["ended_by_teacher"] = r.ended_by_teacher;
    const auto pupil = pupil_state(r);
    s["pupil_state"] = pupil ? nlohmann::ordered_json(pupil_state_name(*pupil)) : nullptr;
    if (pupil) ++counted[static_cast<std::size_t>(*pupil)];
    list.push_back(std::move(s));
  }
  nlohmann::ordered_json counts;
  for (const PupilState p : kPupilStates) counts[pupil_state_name(p)] = counted[static_cast<std::size_t>(p)];
  nlohmann::ordered_json doc;
  doc["sessions"] = std::move(list);
  doc["counts"] = std::move(counts);
  doc["now"] = time_json(now);
  // Names from a hand-edited register may hold any byte: replaced, not thrown on.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace pcweb
