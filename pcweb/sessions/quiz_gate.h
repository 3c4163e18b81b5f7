// Keeps a pupil out of the quiz's results through the browser: the key
// "2" typed while the quiz waits for its main menu's key is not passed on,
// so the results (every question with its best answer) stay closed. The
// quiz itself is not told: it is recognised on the session's screen.
#pragma once

#include <string>
#include <string_view>

#include "pcweb/sessions/terminal_screen.h"

namespace pcweb {

class QuizMenuGate {
 public:
  // The typed bytes as the quiz may have them: every "2" that the quiz
  // would read as its menu key left out. What the next key will be read as
  // is taken from the screen when the screen has changed since the last
  // call, and otherwise followed from the keys passed since: a key at the
  // result's prompt brings the menu back, "1" and "3" leave it.
  std::string filter(std::string_view typed, const TerminalScreen& screen);

 private:
  enum class Next { other, menu_key, prompt_key };
  static Next classify(const TerminalScreen& screen);

  Next next_ = Next::other;
  unsigned long seen_ = ~0UL;
};

}  // namespace pcweb
