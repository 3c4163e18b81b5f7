// What a host that runs the quiz for a class (pcweb, with a browser for each
// pupil) asks of it, and what the quiz tells it. Both come through the
// environment, so that a quiz started from a terminal is the plain quiz:
//
//   QUIZ_EXAM=1        exam mode: menu key 2 opens no results, one test per
//                      run (the quiz ends after the result screen), and a
//                      name must not be blank.
//   QUIZ_EVENTS_FD=N   an open descriptor (a pipe or a socket) on which the
//                      quiz writes one line per event, in CP852 like its
//                      files, each ended by a line feed:
//                        registered NUMBER NAME   the pupil is in the register
//                        question K N             question K of N is shown
//                        answered K               answer K is on the sheet
//                        finished POINTS BEST MARK
//                        ended                    the quiz ends normally
//                      Control bytes of a name are written as "?". A line is
//                      written whole or not at all: a host that takes no line
//                      for kEventWait is taken for gone, and the quiz stops
//                      telling it (closes the descriptor) rather than wait.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "quiz/state.h"

namespace quiz {

inline constexpr const char* kExamVariable = "QUIZ_EXAM";
inline constexpr const char* kEventsVariable = "QUIZ_EVENTS_FD";
// The longest a line may wait for a host that does not read.
inline constexpr auto kEventWait = std::chrono::milliseconds(100);

// Exam mode and the events' descriptor, from the environment. A variable
// that names no usable descriptor is left unused: the quiz runs untold.
void read_host_settings(Quiz& quiz);

// Writes one line to fd within wait: whole, or with the descriptor given up
// on. False when it was given up (the host reads no more, or has gone); a
// host that has closed its end never ends the quiz by SIGPIPE.
bool write_event_line(int fd, std::string_view line, std::chrono::milliseconds wait = kEventWait);

// The events, told to the host when there is one.
void tell_registered(Quiz& quiz, int number, std::string_view name);
void tell_question(Quiz& quiz, int k, int n);
void tell_answered(Quiz& quiz, int k);
void tell_finished(Quiz& quiz, int points, int best, int mark);
void tell_ended(Quiz& quiz);

}  // namespace quiz
