// The HTML pages pcweb serves, in Slovak, and the texts of its refusals.
// The pages load only pcweb's own files: xterm.js, xterm.css and
// addon-webgl.js (the terminal and its WebGL renderer), pcweb.js and
// pcweb.css (the page's own script and look).
#pragma once

#include <string>

#include "pcweb/sessions/programs.h"

namespace pcweb {

// "/": the programs, each a link to its page.
std::string list_page();
// "/<program>": the terminal of the program; the page asks for the class
// code first when code_required.
std::string program_page(const Program& program, bool code_required);

// Bodies of refused requests, plain UTF-8 text.
extern const char* const kWrongCodeText;      // 403 for a code
extern const char* const kForbiddenText;      // 403 for an origin or a host
extern const char* const kTooManyText;        // 429
extern const char* const kServerFullText;     // 503: all places taken
extern const char* const kAddressFullText;    // 503: all places of one address taken
extern const char* const kTestDoneText;       // 409: the pupil's test has ended
extern const char* const kTestNotOpenText;    // 409: a new quiz before the teacher opens the test
extern const char* const kTestClosedText;     // 409: a new quiz after the teacher has closed the test
extern const char* const kTooManyStartsText;  // 429: quizzes started too fast from one address
extern const char* const kGoneText;           // 410: a session to resume that is no more
extern const char* const kNotFoundText;       // 404
extern const char* const kBadRequestText;     // 400
extern const char* const kMethodText;         // 405
extern const char* const kUpgradeText;        // 426: the socket's path opened as a page
extern const char* const kUseHttpsText;       // 400: plain HTTP to a server of https

}  // namespace pcweb
