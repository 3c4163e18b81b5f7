// The pupil register and the answer sheets: entering a pupil, reading both
// files back.
#include "quiz/register.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "console/io_error.h"
#include "console/text.h"
#include "quiz/quiz_file.h"

namespace quiz {

namespace {

// An advisory lock on the register, held while it lives. Opening it creates
// a missing register without ever emptying one that another run has just
// created and written.
class RegisterLock {
 public:
  explicit RegisterLock(const std::string& path) {
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) con::run_error(con::failure_number(errno, true), {}, path);
    // A file system without locks still gets its register line.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~RegisterLock() { ::close(fd_); }
  RegisterLock(const RegisterLock&) = delete;
  RegisterLock& operator=(const RegisterLock&) = delete;

  // Whether the last line lacks its line end (an edit by hand), so that a
  // line appended now would be glued to it.
  bool ends_inside_line() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size == 0) return false;
    char last = '\n';
    if (::pread(fd_, &last, 1, st.st_size - 1) != 1) return false;
    return last != '\n' && last != '\r';
  }

 private:
  int fd_ = -1;
};

std::string register_path(const Quiz& quiz) { return quiz.prefix + register_name; }

}  // namespace

void for_each_pupil(const Quiz& quiz, const std::function<void(const Record&)>& visit) {
  const std::string path = register_path(quiz);
  con::TextFile file;
  file.open_read(path);
  for (Record record; read_record(file, path, record);) visit(record);
  file.close();
}

std::string sheet_name(std::int16_t pupil) { return con::number_text(pupil) + ".tes"; }

std::int16_t register_pupil(Quiz& quiz, const std::string& name) {
  const std::string path = register_path(quiz);
  const RegisterLock lock(path);

  con::TextFile file;
  file.open_read(path);
  int lines = 0;
  int highest = 0;
  while (!file.eof()) {
    std::string line = file.read_line();
    ++lines;
    highest = std::max<int>(highest, parse_number(split_first_word(line)));
  }
  file.close();
  const auto pupil = static_cast<std::int16_t>(
      std::min<int>(std::max(lines, highest) + 1, std::numeric_limits<std::int16_t>::max()));

  file.append(path);
  if (lock.ends_inside_line()) file.write_line();
  file.write(con::number_text(pupil) + " ");
  file.write_line(name);
  file.close();
  return pupil;
}

bool read_record(con::TextFile& file, const std::string& path, Record& record) {
  if (!skip_blanks(file)) return false;
  record.number = read_short_number(file, path);
  record.rest = file.read_line();
  return true;
}

bool has_pupils(const Quiz& quiz) {
  if (!file_exists(quiz, register_name)) return false;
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

std::int16_t sheet_points(const std::string& path) {
  con::TextFile sheet;
  sheet.open_read(path);
  (void)sheet.read_line();  // the pupil's name
  std::int16_t points = 0;
  for (Record r; read_record(sheet, path, r);) points = r.rest.empty() ? r.number : 0;
  sheet.close();
  return points;
}

std::string recorded_answer(con::TextFile& sheet, const std::string& path) {
  Record r;
  if (!read_record(sheet, path, r)) return {};
  return r.rest.substr(std::min<std::size_t>(1, r.rest.size()));
}

}  // namespace quiz
