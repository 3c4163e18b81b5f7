// quizkit: the teacher's side of the quiz.
#include <clocale>
#include <string>
#include <vector>

#include "quizkit/program.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return quizkit::run_quizkit(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
