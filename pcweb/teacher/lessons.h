// The class's lessons: a new lesson moves the quiz's register and answer
// sheets, byte for byte (rename(2), never a copy), into a dated folder in
// the class directory, "hodina-2026-12-18-0845" ("-2", "-3" ... when that
// minute's name is taken), with a copy of the test they were taken with;
// the test itself stays for the next lesson. The folders are listed newest
// first for their results. Nothing is ever deleted.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pcweb {

// A second lesson begun within one minute gets "-2" ... up to this suffix;
// past it no folder is made (the teacher waits for the next minute).
inline constexpr int kMaxLessonSuffix = 99;

// Whether name is a lesson folder's name exactly as new_lesson makes it:
// "hodina-YYYY-MM-DD-HHMM" and an optional "-2" to "-99". Nothing else
// (no "..", no "/", no other spelling) is ever taken as one.
bool is_lesson_name(std::string_view name);

// The name's date for a person: "18. 12. 2026 8:45" (" (2)" for "-2").
std::string lesson_title(std::string_view name);

// The lesson folders in the class directory (directories, not links to
// one), newest first: the first `max` of them, and how many more there are.
struct LessonList {
  std::vector<std::string> names;
  std::size_t more = 0;
};
LessonList list_lessons(const std::filesystem::path& class_dir, std::size_t max);

// What a new lesson did.
struct NewLesson {
  enum class Outcome {
    moved,    // the folder is made and the files are in it
    nothing,  // no register and no answer sheet: no folder made
    busy,     // the register is locked by a program writing or reading it
    failed,   // the folder or the register could not be moved: nothing moved
  };
  Outcome outcome = Outcome::failed;
  std::string folder;             // moved: its name
  int moved = 0;                  // files moved
  std::vector<std::string> left;  // "NAME: why" of each register or sheet name that stays
  bool test_copied = false;       // moved: the test's copy is in the folder
  std::string why;                // failed, or the test's copy missing: why (Slovak)
};

// The lesson's files moved on the caller's thread, under the register's
// lock (not waited for: busy); now is the local time of the folder's name.
// The register and the sheets ("12.tes", as the quiz names them) that are
// regular files move; a link, a FIFO or a directory by such a name stays
// where it is and is listed in left.
NewLesson new_lesson(const std::filesystem::path& class_dir, std::time_t now);

}  // namespace pcweb
