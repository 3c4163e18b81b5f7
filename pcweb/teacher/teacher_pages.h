// The teacher's pages, in Slovak: the login form, and the desk that the
// page's script (ucitel.js) fills with the class live and its results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pcweb/teacher/class_check.h"
#include "pcweb/teacher/lessons.h"
#include "quizkit/report.h"

namespace pcweb {

// Text made safe inside HTML, as quizkit's report makes it.
using quizkit::html_escape;

// The login form; message (may be empty) says why it is shown again.
std::string teacher_login_page(std::string_view message);

// The desk: the test's check at the top with a field to upload another,
// the addresses pupils type, the class live, the results with their
// downloads, the earlier lessons with theirs, and the logout.
std::string teacher_desk_page(const TestCheck& check, const std::vector<std::string>& addresses,
                              const LessonList& lessons);

// Messages of the login form and the teacher's refusals.
extern const char* const kTeacherWrongCode;  // 403
extern const char* const kTeacherTooMany;    // 429
extern const char* const kTeacherNotLogged;  // 403 of an address other than the page
extern const char* const kTestNotReadyText;  // 409 of the quiz's socket: no test file
extern const char* const kTestTooBigText;    // 413 of a test uploaded

// The quiz's page when the class has no test yet (409).
std::string test_not_ready_page(std::string_view title);

}  // namespace pcweb
