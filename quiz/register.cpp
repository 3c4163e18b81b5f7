// The pupil register and the answer sheets: their lines, the lock, whole
// sheets.
#include "quiz/register.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <thread>

#include "console/io_error.h"
#include "console/safe_open.h"
#include "console/text.h"
#include "quiz/test_file.h"

namespace quiz {

namespace {

// How often a reader asks again for a register that a registration holds.
constexpr std::chrono::milliseconds lock_retry{20};

}  // namespace

std::string sheet_name(std::int16_t pupil) { return con::number_text(pupil) + ".tes"; }

std::optional<std::int16_t> pupil_number(std::string_view register_line) {
  std::size_t i = 0;
  int value = 0;
  for (; i < register_line.size() && register_line[i] >= '0' && register_line[i] <= '9'; ++i) {
    value = value * 10 + (register_line[i] - '0');
    if (value > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
  }
  if (i == 0 || value == 0) return std::nullopt;
  if (i < register_line.size() && register_line[i] != ' ') return std::nullopt;
  return static_cast<std::int16_t>(value);
}

bool read_record(con::TextFile& file, const std::string& path, Record& record) {
  if (!skip_blanks(file)) return false;
  record.number = read_short_number(file, path);
  record.rest = file.read_line();
  return true;
}

AnswerSheet read_sheet(const std::string& path, int question_count) {
  AnswerSheet sheet;
  con::TextFile file;
  file.open_read(path, con::Accept::regular);
  sheet.name = file.read_line();
  // Every record after the name is an answer line, the last one too unless
  // it has nothing after its number: then it is the points line.
  int records = 0;
  Record record;
  for (; read_record(file, path, record); ++records) {
    if (records < question_count) sheet.answers.push_back(record.rest.substr(record.rest.empty() ? 0 : 1));
  }
  file.close();
  sheet.answer_lines = records;
  if (records > 0 && record.rest.empty()) {
    sheet.points = record.number;
    --sheet.answer_lines;
    if (static_cast<int>(sheet.answers.size()) > sheet.answer_lines) sheet.answers.pop_back();
  }
  return sheet;
}

std::vector<RegisterEntry> read_register(const std::string& path, std::size_t max_entries, bool& more_lines) {
  std::vector<RegisterEntry> entries;
  more_lines = false;
  con::TextFile file;
  file.open_read(path, con::Accept::regular);
  while (!file.eof()) {
    const int line_number = file.line_number();
    const std::string line = file.read_line();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (entries.size() == max_entries) {
      more_lines = true;
      break;
    }
    RegisterEntry& entry = entries.emplace_back();
    entry.line = line_number;
    entry.number = pupil_number(line);
    if (!entry.number) {
      entry.name = line;
    } else {
      const std::size_t blank = line.find(' ');
      entry.name = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    }
  }
  file.close();
  return entries;
}

RegisterLock::RegisterLock(const std::string& path) {
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) con::run_error(con::failure_number(errno, true), {}, path);
  // A file system without locks still gets its register line.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

RegisterLock::RegisterLock(const std::string& path, std::chrono::milliseconds patience) {
  fd_ = con::open_regular(path, O_RDONLY);
  if (fd_ < 0) {
    if (errno == ENOENT) return;
    con::run_error(con::failure_number(errno, false), {}, path);
  }
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks is read as it is.
    if (errno != EWOULDBLOCK) return;
    if (std::chrono::steady_clock::now() >= give_up) {
      ::close(fd_);
      fd_ = -1;
      con::run_error(EWOULDBLOCK, "locked by another program for too long", path);
    }
    std::this_thread::sleep_for(lock_retry);
  }
}

RegisterLock::~RegisterLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool RegisterLock::ends_inside_line() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size == 0) return false;
  char last = '\n';
  if (::pread(fd_, &last, 1, st.st_size - 1) != 1) return false;
  return last != '\n' && last != '\r';
}

}  // namespace quiz
