// A lesson's files moved into its dated folder, and the folders listed.
#include "pcweb/teacher/lessons.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "pcweb/teacher/class_check.h"
#include "pcweb/teacher/test_upload.h"
#include "quiz/register.h"
#include "quizkit/files.h"

namespace pcweb {

namespace {

constexpr std::string_view kPrefix = "hodina-";
// "hodina-" "2026-12-18-0845": the digits' places and the dashes'.
constexpr std::string_view kShape = "dddd-dd-dd-dddd";

// The whole text is decimal digits, no sign, no leading zero, within 1..max.
bool plain_number(std::string_view text, int max, int& value) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return false;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  return err == std::errc() && end == text.data() + text.size() && value >= 1 && value <= max;
}

// "12.tes": a sheet's name as the quiz makes it (quiz::sheet_name), 1 to 32767.
bool is_sheet_name(std::string_view name) {
  constexpr std::string_view tes = ".tes";
  int number = 0;
  return name.size() > tes.size() && name.substr(name.size() - tes.size()) == tes &&
         plain_number(name.substr(0, name.size() - tes.size()), quiz::highest_pupil_number, number);
}

// The suffix of a lesson's name, 1 when it has none; 0 when not a lesson's name.
int lesson_suffix(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  name.remove_prefix(kPrefix.size());
  if (name.size() < kShape.size()) return 0;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kShape[i] == 'd' ? !digit : name[i] != '-') return 0;
  }
  name.remove_prefix(kShape.size());
  if (name.empty()) return 1;
  int suffix = 0;
  if (name[0] != '-' || !plain_number(name.substr(1), kMaxLessonSuffix, suffix) || suffix < 2) return 0;
  return suffix;
}

// Newest first: the date and time, then the suffix.
bool newer(const std::string& a, const std::string& b) {
  const std::size_t stamp = kPrefix.size() + kShape.size();
  const int by_time = a.compare(0, stamp, b, 0, stamp);
  if (by_time != 0) return by_time > 0;
  return lesson_suffix(a) > lesson_suffix(b);
}

bool is_regular_entry(int dir, const char* name) {
  struct stat st {};
  return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Why a name that looks like the lesson's file is not moved.
std::string not_regular(int dir, const char* name) {
  struct stat st {};
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::string(name) + ": " + quizkit::errno_text(errno);
  const char* kind = S_ISLNK(st.st_mode)   ? "symbolický odkaz"
                     : S_ISDIR(st.st_mode) ? "priečinok"
                                           : "zvláštny súbor";
  return std::string(name) + ": " + kind + ", nie obyčajný súbor: zostal na mieste";
}

// Renames without replacing anything the destination may hold; a file
// system without RENAME_NOREPLACE gets a plain rename into the new folder,
// which holds nothing but what this run put there.
int move_entry(int from, const char* name, int to) {
  if (renameat2(from, name, to, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  return renameat(from, name, to, name) == 0 ? 0 : errno;
}

// The test's bytes into the folder, at most kMaxTestBytes; false and why.
bool copy_test(int class_dir, int folder, mode_t mode, std::string& why) {
  const int in = openat(class_dir, kClassTest, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = in < 0 && errno == ENOENT ? "test v priečinku triedy nie je"
                                    : "test v priečinku triedy nie je obyčajný súbor";
    if (in >= 0) close(in);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxTestBytes) {
    close(in);
    why = "test je väčší ako 1 MiB";
    return false;
  }
  std::string bytes;
  char buffer[64 * 1024];
  ssize_t n = 0;
  while ((n = read(in, buffer, sizeof buffer)) != 0 && bytes.size() <= kMaxTestBytes) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(in);
  if (n < 0 || bytes.size() > kMaxTestBytes) {
    why = "test sa nedá prečítať";
    return false;
  }
  const int out = openat(folder, kClassTest, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    why = "kópia testu sa nedá zapísať: " + quizkit::errno_text(errno);
    return false;
  }
  const bool written = quizkit::write_all(out, bytes) && fsync(out) == 0;
  const int error = errno;
  close(out);
  if (!written) why = "kópia testu sa nedá zapísať: " + quizkit::errno_text(error);
  return written;
}

}  // namespace

bool is_lesson_name(std::string_view name) { return lesson_suffix(name) > 0; }

std::string lesson_title(std::string_view name) {
  const int suffix = lesson_suffix(name);
  if (suffix == 0) return std::string(name);
  const std::string_view s = name.substr(kPrefix.size());
  const auto number = [](std::string_view digits) {
    return std::string(digits.substr(digits[0] == '0' && digits.size() > 1 ? 1 : 0));
  };
  std::string title = number(s.substr(8, 2)) + ". " + number(s.substr(5, 2)) + ". " +
                      std::string(s.substr(0, 4)) + " " + number(s.substr(11, 2)) + ":" +
                      std::string(s.substr(13, 2));
  if (suffix > 1) title += " (" + std::to_string(suffix) + ")";
  return title;
}

LessonList list_lessons(const std::filesystem::path& class_dir, std::size_t max) {
  LessonList list;
  const int dir = open(class_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return list;
  DIR* listing = fdopendir(dir);
  if (listing == nullptr) {
    close(dir);
    return list;
  }
  // The newest `max` kept while the directory is read (a heap whose top
  // is the oldest kept): memory stays bounded whatever the directory holds.
  const auto older_on_top = [](const std::string& a, const std::string& b) { return newer(a, b); };
  while (const dirent* entry = readdir(listing)) {
    if (!is_lesson_name(entry->d_name)) continue;
    struct stat st {};
    if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      continue;
    list.names.emplace_back(entry->d_name);
    std::push_heap(list.names.begin(), list.names.end(), older_on_top);
    if (list.names.size() > max) {
      std::pop_heap(list.names.begin(), list.names.end(), older_on_top);
      list.names.pop_back();
      ++list.more;
    }
  }
  closedir(listing);
  std::sort(list.names.begin(), list.names.end(), newer);
  return list;
}

NewLesson new_lesson(const std::filesystem::path& class_dir, std::time_t now) {
  NewLesson result;
  const int dir = open(class_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    result.why = "priečinok triedy sa nedá otvoriť: " + quizkit::errno_text(errno);
    return result;
  }
  // The names to move: the register and the sheets, each a regular file.
  std::vector<std::string> names;
  bool has_register = false;
  if (DIR* listing = fdopendir(fcntl(dir, F_DUPFD_CLOEXEC, 0))) {
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      const bool is_register = name == quiz::register_name;
      if (!is_register && !is_sheet_name(name)) continue;
      if (!is_regular_entry(dir, entry->d_name)) {
        result.left.push_back(not_regular(dir, entry->d_name));
        continue;
      }
      if (is_register) {
        has_register = true;
      } else {
        names.emplace_back(name);
      }
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  if (!has_register && names.empty()) {
    close(dir);
    result.outcome = NewLesson::Outcome::nothing;
    return result;
  }

  // A quiz started outside this server registers a pupil under the
  // register's lock: the files move between two registrations, never in
  // the middle of one. Not waited for (the server has one thread).
  int lock = -1;
  if (has_register) {
    lock = openat(dir, quiz::register_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
      if (lock >= 0) close(lock);
      close(dir);
      result.outcome = NewLesson::Outcome::busy;
      return result;
    }
  }

  // The folder: the owner's, readable by the group when the class
  // directory is (a class shared by a group), never by others.
  struct stat class_st {};
  fstat(dir, &class_st);
  const mode_t mode = S_IRWXU | (class_st.st_mode & (S_IRGRP | S_IXGRP | S_ISGID));
  char stamp[32];
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M", &local);
  std::string folder;
  for (int suffix = 1; suffix <= kMaxLessonSuffix && folder.empty(); ++suffix) {
    std::string name = std::string(kPrefix) + stamp;
    if (suffix > 1) name += '-' + std::to_string(suffix);
    if (mkdirat(dir, name.c_str(), S_IRWXU) == 0) {
      folder = std::move(name);
    } else if (errno != EEXIST) {
      break;
    }
  }
  const int into =
      folder.empty() ? -1 : openat(dir, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (into < 0) {
    result.why = folder.empty() ? "priečinok hodiny sa nedá vytvoriť" : "priečinok hodiny sa nedá otvoriť";
    if (lock >= 0) close(lock);
    close(dir);
    return result;
  }
  fchmod(into, mode);

  // The register first: when it cannot move, nothing does, and the empty
  // folder just made goes (rmdir removes an empty folder only).
  if (has_register) {
    if (const int error = move_entry(dir, quiz::register_name, into); error != 0) {
      result.why = std::string(quiz::register_name) + " sa nedá presunúť: " + quizkit::errno_text(error);
      close(into);
      unlinkat(dir, folder.c_str(), AT_REMOVEDIR);
      close(lock);
      close(dir);
      return result;
    }
    ++result.moved;
  }
  for (const std::string& name : names) {
    if (const int error = move_entry(dir, name.c_str(), into); error != 0) {
      result.left.push_back(name + ": nedá sa presunúť: " + quizkit::errno_text(error));
    } else {
      ++result.moved;
    }
  }
  if (lock >= 0) close(lock);
  // The results of the lesson are read against the test it was taken with,
  // even after the teacher has put in another.
  result.test_copied = copy_test(dir, into, mode & (S_IRUSR | S_IWUSR | S_IRGRP), result.why);
  fsync(into);
  fsync(dir);
  close(into);
  close(dir);
  result.outcome = NewLesson::Outcome::moved;
  result.folder = std::move(folder);
  return result;
}

}  // namespace pcweb
