// The results browser: the pupils of the register ten to a page, and one
// pupil's recorded answers question by question, the best answer on green
// and a wrong one on red.
#pragma once

#include <cstdint>

#include "quiz/state.h"

namespace quiz {

// Menu choice 2: the list, then the review of the chosen pupil.
void review_pupil(Quiz& quiz);

// The list of pupils with paging ("o" forward, "p" back); a digit chooses a
// pupil of the shown page who is in the register and has an answer sheet.
std::int16_t choose_pupil(Quiz& quiz);

}  // namespace quiz
