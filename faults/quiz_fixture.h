// What the quiz's fault tests share: a two-question test, and the steps
// from the menu to the name prompt.
#pragma once

#include <string>

#include "faults/fault_fixture.h"

namespace faults {

inline const std::string kMarks = "1 7 7\n2 6 5\n3 4 3\n4 2 2\n5 1 0\n";
// A choice worth 0, 3 or 1 and a typed answer worth 4.
inline const std::string kTest =
    "Test\nTrieda\n" + kMarks +
    "+\nHlavne mesto?\n-\n0 Kosice\n3 Bratislava\n1 Nitra\n+\nRieka?\n-\n4 Dunaj\n+\n";
inline const std::string kPrompt = "         Stlac klaves <ENTER> pre pokracovanie.";

class QuizFaultTest : public FaultTest {
 protected:
  static bool row_is(PtySession& s, int row, const std::string& text) {
    return s.wait_for([&] { return s.row_text(row) == text; });
  }
  // From the menu to the name prompt.
  static void to_name_prompt(PtySession& s) {
    ASSERT_TRUE(row_is(s, 7, "         1. Spusti test")) << s.screen_text();
    s.send("1");
    ASSERT_TRUE(s.wait_for_text(10, 6, "Zadaj svoje meno: ")) << s.screen_text();
  }
  static std::string question_row(int q, int of) {
    return "         Otazka      : " + std::to_string(q) + " z " + std::to_string(of);
  }
};

}  // namespace faults
