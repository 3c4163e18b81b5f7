// The pupil register and the answer sheets: entering a pupil, reading both
// files back.
#include "quiz/register.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "console/io_error.h"
#include "console/safe_open.h"
#include "console/text.h"
#include "quiz/quiz_file.h"

namespace quiz {

namespace {

// Short enough that a lock let go is taken at once, long enough not to spin.
constexpr std::chrono::milliseconds lock_step{50};

// A run that finds the register gone between its two tries to open it (a
// pupil deleting it by hand) tries again, but not for ever.
constexpr int register_open_tries = 3;

bool separator(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Where the word a line begins with starts and ends, after the bytes 0 to
// 32 before it.
std::pair<std::size_t, std::size_t> leading_word(std::string_view line) {
  const auto begin =
      static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), separator) - line.begin());
  const auto end = static_cast<std::size_t>(
      std::find_if(line.begin() + static_cast<std::ptrdiff_t>(begin), line.end(), separator) - line.begin());
  return {begin, end};
}

bool blank(std::string_view line) { return std::all_of(line.begin(), line.end(), separator); }

std::string register_path(const Quiz& quiz) { return quiz.prefix + register_name; }

// The directory a path lies in.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file just created in a set-group-ID directory gets the group's rights
// whatever the umask, so that every account of the group can go on using
// the directory.
void share_with_group(int fd, const std::string& path, mode_t mode) {
  struct stat dir {};
  if (::stat(directory_of(path).c_str(), &dir) != 0 || (dir.st_mode & S_ISGID) == 0) return;
  if (::fchmod(fd, mode) != 0) con::run_error(con::failure_number(errno, true), {}, path);
}

// The register for reading and appending; created when missing, without
// ever emptying one that another run has just created and written.
int open_register(const std::string& path) {
  int fd = -1;
  for (int tries = 0; tries < register_open_tries && fd < 0; ++tries) {
    fd = con::open_regular(path, O_RDWR | O_APPEND);
    if (fd >= 0 || errno != ENOENT) break;
    fd = con::open_regular(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
    if (fd >= 0) share_with_group(fd, path, shared_register_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) con::run_error(con::failure_number(errno, true), {}, path);
  return fd;
}

// Waits for the lock in short steps, never in flock itself, so that the
// wait has an end.
void lock_in_time(int fd, int operation, const std::string& path, std::chrono::milliseconds wait) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    // A file system without locks still gets its register line.
    if (errno != EWOULDBLOCK) return;
    if (std::chrono::steady_clock::now() >= give_up)
      con::run_error(con::failure::access_denied, "locked by another program", path);
    std::this_thread::sleep_for(lock_step);
  }
}

// Whether the register's last line lacks its line end (an edit by hand), so
// that a line appended now would be glued to it.
bool ends_inside_line(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return false;
  char last = '\n';
  if (::pread(fd, &last, 1, st.st_size - 1) != 1) return false;
  return last != '\n' && last != '\r';
}

// The number a new pupil starts from: one more than both the line count and
// the highest pupil number, so that a line deleted by hand never hands out
// a number again.
int first_candidate(int register_fd, const std::string& path) {
  // A copy of the descriptor for the reads; the lock stays with the
  // original, as a flock lock belongs to the open file, not to the number.
  const int copy = ::fcntl(register_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) con::run_error(con::failure_number(errno, false), {}, path);
  con::TextFile file;
  file.adopt(copy, path);
  int lines = 0;
  int highest = 0;
  while (!file.eof()) {
    const std::string line = file.read_line();
    lines = std::min(lines + 1, highest_pupil_number + 1);
    if (const auto number = pupil_number(line)) highest = std::max<int>(highest, *number);
  }
  file.close();
  return std::max(lines, highest) + 1;
}

// Creates the sheet of the first number from `first` on whose name nothing
// bears: never a file replaced, emptied or followed through a link.
std::int16_t create_free_sheet(const Quiz& quiz, int first, con::TextFile& sheet) {
  for (int n = first; n <= highest_pupil_number; ++n) {
    const auto pupil = static_cast<std::int16_t>(n);
    const std::string path = quiz.prefix + sheet_name(pupil);
    const int fd = con::open_regular(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) {
      share_with_group(fd, path, shared_sheet_mode);
      sheet.adopt(fd, path);
      return pupil;
    }
    if (errno != EEXIST) con::run_error(con::failure_number(errno, true), {}, path);
  }
  con::run_error(con::failure::write_failure, "no free pupil number", register_path(quiz));
}

}  // namespace

std::string sheet_name(std::int16_t pupil) { return con::number_text(pupil) + ".tes"; }

std::optional<std::int16_t> pupil_number(std::string_view register_line) {
  const auto [begin, end] = leading_word(register_line);
  return whole_number(register_line.substr(begin, end - begin));
}

RegisterLock::RegisterLock(const std::string& path, Use use, std::chrono::milliseconds wait) {
  if (use == Use::enter) {
    fd_ = open_register(path);
  } else {
    fd_ = con::open_regular(path, O_RDONLY);
    if (fd_ < 0) con::run_error(con::failure_number(errno, false), {}, path);
  }
  lock_in_time(fd_, use == Use::enter ? LOCK_EX : LOCK_SH, path, wait);
}

RegisterLock::~RegisterLock() { ::close(fd_); }

std::int16_t register_pupil(Quiz& quiz, const std::string& name, con::TextFile& sheet) {
  const std::string path = register_path(quiz);
  const RegisterLock lock(path, RegisterLock::Use::enter);
  const std::int16_t pupil = create_free_sheet(quiz, first_candidate(lock.fd(), path), sheet);

  // The line goes out in one write at its end, through a copy of the
  // descriptor, while the lock is held.
  const int copy = ::fcntl(lock.fd(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) con::run_error(con::failure_number(errno, true), {}, path);
  con::TextFile file;
  file.adopt(copy, path);
  if (ends_inside_line(lock.fd())) file.write_line();
  file.write(con::number_text(pupil) + " ");
  file.write_line(name);
  file.close();
  return pupil;
}

bool read_record(con::TextFile& file, const std::string& path, Record& record) {
  for (;;) {
    if (file.eof()) return false;
    const std::string line = file.read_line();
    if (blank(line)) continue;
    const auto number = pupil_number(line);
    if (!number) con::run_error(con::failure::invalid_numeric, {}, path);
    record.number = *number;
    record.rest = line.substr(leading_word(line).second);
    return true;
  }
}

void for_each_pupil(const Quiz& quiz, const std::function<void(const Record&)>& visit) {
  const std::string path = register_path(quiz);
  con::TextFile file;
  file.open_read_regular(path);
  for (Record record; read_record(file, path, record);) visit(record);
  file.close();
}

bool has_pupils(const Quiz& quiz) {
  if (!con::name_taken(register_path(quiz))) return false;
  bool any = false;
  for_each_pupil(quiz, [&any](const Record&) { any = true; });
  return any;
}

int last_pupil(const Quiz& quiz) {
  int last = 0;
  for_each_pupil(quiz, [&last](const Record& r) { last = std::max<int>(last, r.number); });
  return last;
}

bool in_register(const Quiz& quiz, int pupil) {
  bool found = false;
  for_each_pupil(quiz, [&](const Record& r) { found = found || r.number == pupil; });
  return found;
}

bool has_sheet(const Quiz& quiz, int pupil) {
  return pupil >= 1 && pupil <= highest_pupil_number &&
         con::name_taken(quiz.prefix + sheet_name(static_cast<std::int16_t>(pupil)));
}

std::int16_t sheet_points(const std::string& path) { return read_sheet(path, 0).points.value_or(0); }

AnswerSheet read_sheet(const std::string& path, int question_count) {
  AnswerSheet sheet;
  con::TextFile file;
  file.open_read_regular(path);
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
  file.open_read_regular(path);
  while (!file.eof()) {
    const int line_number = file.line_number();
    const std::string line = file.read_line();
    if (blank(line)) continue;
    if (entries.size() == max_entries) {
      more_lines = true;
      break;
    }
    RegisterEntry& entry = entries.emplace_back();
    entry.line = line_number;
    entry.number = pupil_number(line);
    const std::string rest = entry.number ? line.substr(leading_word(line).second) : line;
    entry.name = entry.number ? rest.substr(rest.empty() ? 0 : 1) : rest;
  }
  file.close();
  return entries;
}

std::string recorded_answer(con::TextFile& sheet, const std::string& path) {
  Record r;
  if (!read_record(sheet, path, r)) return {};
  return r.rest.substr(std::min<std::size_t>(1, r.rest.size()));
}

}  // namespace quiz
