// The class's quiz test as the teacher's side sees it, on quizkit's own
// code: the check quizkit check makes of it, the results quizkit makes of
// the class directory, and whether the test is there at all.
#pragma once

#include <filesystem>
#include <string>

namespace pcweb {

// The test every quiz of the class takes, in the class directory.
inline constexpr const char* kClassTest = "kvizuj.cfg";

// Makes the quiz's readers that quizkit calls report a bad file to their
// caller instead of ending the server. Called once at start.
void prepare_quiz_readers();

// Whether the class's test is a regular file (a link, a FIFO or a device
// would not be opened by the quiz either).
bool class_test_present(const std::filesystem::path& class_dir);

// What quizkit check says of the class's test, as UTF-8 text: its summary
// and problems, or why the file cannot be read (a missing test too).
struct TestCheck {
  bool readable = false;  // the test could be read at all
  bool problems = false;  // it could, and has problems
  std::string text;
};
TestCheck check_class_test(const std::filesystem::path& class_dir);

// Writes the check on standard error, under a line that names the test.
void log_test_check(const std::filesystem::path& class_dir);

// What quizkit results --csv, results --json, report and results --xlsx
// make of the class directory, byte for byte (all UTF-8; the workbook's
// creation time aside); when the test or the register cannot be read, or
// the workbook cannot be written, ok is false and errors says why.
enum class ClassFile { csv, json, report, xlsx };
struct ClassOutput {
  bool ok = false;
  std::string bytes;
  std::string errors;  // quizkit's messages, "quizkit: ...\n" lines
};
ClassOutput class_file(const std::filesystem::path& class_dir, ClassFile file);

// The sizes and modification times of the class's files that the results
// are made of (the test, the register, every answer sheet), as one text:
// equal texts, equal results. Reads only the directory and the files' inodes.
std::string class_signature(const std::filesystem::path& class_dir);

}  // namespace pcweb
