// The join screen (/ucitel/join), for the projector: where the pupils go,
// the class code in large type, the address as a QR code, how many pupils
// are in and whether the test is open. Its script (ucitel-join.js) reads
// lesson.json every few seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pcweb/sessions/lesson.h"
#include "pcweb/teacher/roster.h"

namespace pcweb {

// Whether a Host header names a host the page may show: a name of letters,
// digits, dots and hyphens, or an IPv6 address in brackets, with an
// optional port of up to five digits; 255 characters at most.
bool showable_host(std::string_view host);

// The quiz's address for each address pupils can type: the machine's
// addresses ("http://10.0.0.5:8852/", edge/addresses.h) with "quiz"
// added; when there are none (the server listens on one address), the one
// the teacher's request came by: its Host header when showable_host, else
// fallback_host ("127.0.0.1:8852"), over https when secure.
std::vector<std::string> quiz_addresses(const std::vector<std::string>& pupil_addresses,
                                        std::string_view host, bool secure, std::string_view fallback_host);

// Quiz sessions whose browser is there now (running, not detached).
int pupils_connected(const Roster& roster);

// The lesson as the teacher's scripts read it: {"test":"open"|"not_opened"|
// "closed","retakes":false,"pupils_see_results":false,"pupils":N}.
std::string lesson_json(const Lesson& lesson, int pupils);

// The test's state in a sentence of the pages.
std::string_view test_state_text(Lesson::Test test);

// The page; code: the class code (none: pupils need none), which the QR
// code carries as the address's ?code=.
std::string teacher_join_page(const std::vector<std::string>& addresses,
                              const std::optional<std::string>& code, const Lesson& lesson, int pupils);

}  // namespace pcweb
