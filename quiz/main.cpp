// quiz: a pupil takes a test read from a test file, gets points and a mark,
// and is entered in the pupil register with an answer sheet; the results
// browser reviews each pupil's answers.
#include "console/console.h"
#include "quiz/program.h"
#include "quiz/state.h"

int main(int argc, char** argv) {
  con::start();
  quiz::Quiz quiz;
  return quiz::run_quiz(quiz, argc, argv);
}
