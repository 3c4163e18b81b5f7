// The register line's number, as entering a pupil and the results browser
// both read it.
#include "quiz/register.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quiz {
namespace {

TEST(Register, PupilNumberIsTheWholeNumberALineBeginsWith) {
  struct Case {
    std::string line;
    std::optional<std::int16_t> number;
  };
  const Case cases[] = {
      {"3 Eva", 3},
      {"3\tEva", 3},  // any byte 0 to 32 ends the number
      {" 3 Eva", 3},  // and may come before it
      {"\t \x01"
       "12 Jan",
       12},
      {"3", 3},
      {"0003 Eva", 3},
      {"+7 Eva", 7},
      {"-5 Eva", -5},
      {"32767 X", 32767},
      {"32768 X", std::nullopt},  // beyond 16 bits
      {"99999999999999999999 X", std::nullopt},
      {"3x Eva", std::nullopt},
      {"bez cisla", std::nullopt},
      {"- Eva", std::nullopt},
      {"", std::nullopt},
      {"  \t ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pupil_number(c.line), c.number) << '"' << c.line << '"';
}

TEST(Register, SheetNameIsTheNumberAndTes) {
  EXPECT_EQ(sheet_name(1), "1.tes");
  EXPECT_EQ(sheet_name(32767), "32767.tes");
}

}  // namespace
}  // namespace quiz
