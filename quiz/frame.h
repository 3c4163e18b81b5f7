// The floor every quiz screen stands on: the frame of titles and status
// lines, writes at a screen position, the wait prompt and plain key reads.
#pragma once

#include <cstdint>
#include <string_view>

#include "quiz/state.h"

namespace quiz {

enum class Form { menu, bare, question, review, result };

void set_colors(int background, int text);

// Clears the screen and draws the titles and the frame's lines of one form.
// question form: question of the question count and the test's maximum;
// review form: points of of_points and the mark for of_points;
// result form: points of of_points and the mark for points.
void draw_frame(const Quiz& quiz, Form form, std::int16_t question = 0, std::int16_t points = 0,
                std::int16_t of_points = 0);

// "Press a key" on row 22, then waits for any key.
void wait_prompt();

// One key press. An extended key (0, then its scan code) is taken whole and
// comes back as 0, so that a scan code (F7 is 65, "A") never passes for a
// letter or a digit.
std::uint8_t read_plain_key();

void write_at(int column, int row, std::string_view text);

}  // namespace quiz
