// The class's sessions, and the quiz's pupils read from the class directory.
#include "pcweb/teacher/roster.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "pcweb/teacher/class_check.h"
#include "quiz/register.h"
#include "quizkit/class_results.h"
#include "quizkit/text.h"

namespace pcweb {

namespace {

// UTC, as a browser's Date reads it: 2026-03-01T08:15:00Z; null for none.
nlohmann::ordered_json time_json(SessionRow::Time t) {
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

}  // namespace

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

void Roster::started(int id, pid_t pid) {
  if (SessionRow* row = find(id)) row->pid = pid;
}

void Roster::key(int id, SessionRow::Time now) {
  SessionRow* row = find(id);
  if (row == nullptr) return;
  // Shown to the second: a change within the same second is no change.
  const bool shown = std::chrono::floor<std::chrono::seconds>(now) !=
                     std::chrono::floor<std::chrono::seconds>(row->last_key);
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
  row->pid = -1;
  changed();
}

std::optional<int> open_sheet_number(pid_t pid, const std::filesystem::path& dir) {
  if (pid <= 0) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    // The link's text only: what it names is never opened from here.
    const std::filesystem::path target = std::filesystem::read_symlink(it->path(), ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (target.parent_path() != dir || target.extension() != ".tes") continue;
    const std::string stem = target.stem().string();
    int number = 0;
    const auto [end_of, err] = std::from_chars(stem.data(), stem.data() + stem.size(), number);
    if (err == std::errc() && end_of == stem.data() + stem.size() && number > 0) return number;
  }
  return std::nullopt;
}

void Roster::identify(int id, const std::filesystem::path& class_dir) {
  SessionRow* row = find(id);
  if (row == nullptr || row->program != "quiz" || row->pupil_number || row->state == SessionRow::State::ended)
    return;
  if (const auto number = open_sheet_number(row->pid, class_dir)) {
    row->pupil_number = number;
    changed();
  }
}

void Roster::read_quiz_progress(const std::filesystem::path& class_dir) {
  bool any = false;
  for (SessionRow& row : rows_) {
    if (row.program != "quiz" || row.state == SessionRow::State::ended) continue;
    // The pupil of the sheet held open now; the last one seen once the
    // test is done and its sheet closed.
    if (const auto number = open_sheet_number(row.pid, class_dir); number && number != row.pupil_number) {
      row.pupil_number = number;
      row.pupil_name.clear();
      changed();
    }
    any = any || row.pupil_number.has_value();
  }
  if (!any) return;
  // The files as they stand: unchanged since the last reading, nothing to read.
  std::string signature;
  const auto add = [&](const std::filesystem::path& file) {
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0) {
      signature += std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec) + ";";
    }
    signature += "|";
  };
  add(class_dir / kClassTest);
  add(class_dir / quiz::register_name);
  for (const SessionRow& row : rows_) {
    if (row.pupil_number && row.program == "quiz")
      add(class_dir / (std::to_string(*row.pupil_number) + ".tes"));
  }
  if (signature == progress_signature_) return;
  progress_signature_ = signature;
  std::string failed_path;
  quizkit::ClassResults results;
  try {
    // Not waited for: the server's one thread must not stall on a register
    // that a registration, or a pupil's program, holds locked.
    results = quizkit::read_class(class_dir.string(), kClassTest, failed_path, std::chrono::milliseconds{0});
  } catch (const quizkit::ReadFailure&) {
    // The test or the register cannot be read now: the rows stay as they
    // are, and the next look reads again.
    progress_signature_.clear();
    return;
  }
  for (SessionRow& row : rows_) {
    if (!row.pupil_number || row.program != "quiz") continue;
    for (const quizkit::PupilResult& pupil : results.pupils) {
      if (pupil.number != *row.pupil_number) continue;
      const std::string name = quizkit::cp852_to_display(pupil.name);
      const int answered = static_cast<int>(std::count_if(
          pupil.answers.begin(), pupil.answers.end(), [](const auto& a) { return a.recorded.has_value(); }));
      const int questions = static_cast<int>(results.test.questions.size());
      if (name != row.pupil_name || answered != row.answered || questions != row.questions) {
        row.pupil_name = name;
        row.answered = answered;
        row.questions = questions;
        changed();
      }
    }
  }
}

std::string Roster::json() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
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
      s["pupil"] = {{"number", *r.pupil_number}, {"name", r.pupil_name}};
      s["answered"] = r.answered;
      s["questions"] = r.questions;
    } else {
      s["pupil"] = nullptr;
    }
    list.push_back(std::move(s));
  }
  nlohmann::ordered_json doc;
  doc["sessions"] = std::move(list);
  // Names from a hand-edited register may hold any byte: replaced, not thrown on.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace pcweb
