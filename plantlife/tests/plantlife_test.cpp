// plantlife run in a pseudo-terminal, its screen read through libvterm.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "plantlife/growth.h"
#include "testing/pty_session.h"

namespace {

using plantlife::field_size;
using plantlife::PlantLife;
using pty_test::PtySession;
namespace keys = pty_test::keys;

const std::string count_prompt = "Zadajte pocet rastlin (maximalne 10)";
// The program writes the bytes 0x7f and 0x02; the emulated screen gives them back as these Unicode
// characters.
const std::string house = "\u2302";  // empty cell
const std::string face = "\u263b";   // plant

std::string position_prompt(int plant) {
  return "Zadajte polohu " + std::to_string(plant) + ". rastliny (v tvare x,y)";
}

std::string year_line(int year) { return std::to_string(year) + ". rok (stlac ENTER)"; }

PtySession::Options options() {
  PtySession::Options o;
  o.argv = {PLANTLIFE_PATH};
  return o;
}

// The question alone on a cleared screen, waiting for typing at column 1 of row 2.
bool asks(PtySession& s, const std::string& question) {
  return s.wait_for([&] {
    // Positions are column first, then row. Row 2 must be empty again, so the echo of an earlier
    // answer keeps this from matching too soon.
    if (s.row_text(1) != question || s.cursor() != std::pair{1, 2}) return false;
    for (int row = 2; row <= 25; ++row) {
      if (!s.row_text(row).empty()) return false;
    }
    return true;
  });
}

// Types a line answering a question on row 1: the echo is seen before Enter,
// so a screen cleared afterwards can only be the next question.
void answer(PtySession& s, const std::string& line) {
  s.send(line);
  // A failed ASSERT leaves this helper but not the calling test, which goes on to its next check
  // without Enter having been sent.
  ASSERT_TRUE(s.wait_for([&] { return s.row_text(2) == line; })) << s.screen_text();
  s.send(keys::enter);
}

// The year line is written last, so once it is there the field is complete.
bool shows_year(PtySession& s, int year) {
  const std::string line = year_line(year);
  return s.wait_for([&] {
    // The 55 blanks put the line at column 56. Year 1 makes a line of 20 characters, so the cursor
    // ends at column 76.
    return s.row_text(24) == std::string(55, ' ') + line &&
           s.cursor() == std::pair{56 + static_cast<int>(line.size()), 24};
  });
}

// Every cell at column 4x, row 2y in its glyph and colour, nothing else above row 24.
void expect_field(const PtySession& s, const PlantLife& p, const std::string& where) {
  // The screen is compared row by row, so y is the outer loop here, while the program draws column
  // by column.
  for (int y = 1; y <= field_size; ++y) {
    std::string row;
    for (int x = 1; x <= field_size; ++x)
      row += "   " + (p.field(x, y) == plantlife::Cell::plant ? face : house);
    // Each cell takes four columns, three blanks and the glyph, so x = 10 lands in column 40.
    // Comparing whole rows also catches anything drawn between the cells or to the right of them.
    EXPECT_EQ(s.row_text(2 * y), row) << where << ", row " << 2 * y;
    EXPECT_EQ(s.row_text(2 * y - 1), "") << where << ", row " << 2 * y - 1;
    for (int x = 1; x <= field_size; ++x) {
      const auto c = s.cell(4 * x, 2 * y);
      const bool planted = p.field(x, y) == plantlife::Cell::plant;
      EXPECT_EQ(c.fg, planted ? 2 : 8) << where << ", cell " << x << "," << y << ": green or dark grey";
      // Dark grey has to arrive as colour 8 itself, not as black made brighter by bold.
      EXPECT_FALSE(c.bold) << where << ", cell " << x << "," << y;
      EXPECT_EQ(c.bg, 0);
    }
  }
  // The cells fill the even rows 2 to 20 and the loop above checks the odd rows 1 to 19; row 24
  // holds the year line and is left to shows_year.
  for (int row : {21, 22, 23, 25}) EXPECT_EQ(s.row_text(row), "") << where << ", row " << row;
}

// Builds the expected state. The neighbour counts can stay zero, because update_year counts them
// afresh before using them; a cell listed twice is simply planted twice.
PlantLife planted(const std::vector<std::pair<int, int>>& plants) {
  PlantLife p;
  for (const auto& [x, y] : plants) p.field(x, y) = plantlife::Cell::plant;
  return p;
}

TEST(Plantlife, AsksForEachPlantThenShowsTheFieldAsEnteredAndEscEnds) {
  PtySession s(options());
  ASSERT_TRUE(asks(s, count_prompt)) << s.screen_text();
  EXPECT_EQ(s.cell(1, 1).fg, 15) << "white";
  EXPECT_FALSE(s.cell(1, 1).bold);
  answer(s, "2");
  ASSERT_TRUE(asks(s, position_prompt(1))) << s.screen_text();
  EXPECT_EQ(s.cell(1, 1).fg, 15) << "still white";
  // The two plants stand in opposite corners, so both the lowest and the highest coordinate must
  // be accepted and drawn.
  answer(s, "1 1");
  ASSERT_TRUE(asks(s, position_prompt(2))) << s.screen_text();
  answer(s, "10 10");
  ASSERT_TRUE(shows_year(s, 1)) << s.screen_text();

  expect_field(s, planted({{1, 1}, {10, 10}}), "year 1");
  EXPECT_EQ(s.cell(4, 2).text, face) << "cell 1,1";
  EXPECT_EQ(s.cell(40, 20).text, face) << "cell 10,10";
  EXPECT_EQ(s.cell(8, 2).text, house) << "cell 2,1";
  EXPECT_EQ(s.text_at(56, 24, 2), "1.");
  EXPECT_EQ(s.text_at(57, 24, 19), ". rok (stlac ENTER)");
  for (int col : {56, 75}) {
    EXPECT_EQ(s.cell(col, 24).fg, 15) << "the year line is white";
    EXPECT_FALSE(s.cell(col, 24).bold);
  }

  // The snapshot is taken after output has settled, so that a late write is not mistaken for a
  // redraw after Esc.
  ASSERT_TRUE(s.wait_until_idle());
  const std::string before = s.screen_text();
  // Esc still runs one update, in which both lone plants die, so a field drawn afterwards would
  // differ from the snapshot.
  s.send(keys::escape);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.termios_restored());
  EXPECT_EQ(s.screen_text(), before) << "the field after the last update is not drawn";
  EXPECT_EQ(s.cursor(), (std::pair{76, 24}));
  EXPECT_TRUE(s.raw_output().ends_with("\x1b[0m")) << "the shell gets the terminal's own colours back";
}

// Everything typed from the first prompt on, and the plants it places.
struct Entry {
  const char* name;
  // \r is the Enter key and \x7f is Backspace.
  const char* typed;
  std::vector<std::pair<int, int>> plants;
};

TEST(Plantlife, EntryForms) {
  // A rejected line asks again without using up a plant: in the last entry "2 0" is off the field,
  // so "2 1" becomes plant 2. The counts 70000 and -40000 lie outside -32768 to 32767 and are
  // asked again in the same way.
  const Entry entries[] = {
      {"blank between", "1\r3 4\r", {{3, 4}}},
      {"comma", "1\r3,4\r", {{3, 4}}},
      {"comma and blank", "1\r3, 4\r", {{3, 4}}},
      {"two lines", "1\r3\r4\r", {{3, 4}}},
      {"empty lines passed over", "1\r\r  \r3 4\r", {{3, 4}}},
      {"corrected with Backspace", "1\r39\x7f 4\r", {{3, 4}}},
      {"a third number is discarded", "2\r3 4 5\r6 7\r", {{3, 4}, {6, 7}}},
      {"a third number after commas too", "2\r3,4,5\r6,7\r", {{3, 4}, {6, 7}}},
      {"the same cell twice", "2\r3 4\r3 4\r", {{3, 4}}},
      {"more than ten",
       "11\r1 1\r2 2\r3 3\r4 4\r5 5\r6 6\r7 7\r8 8\r9 9\r10 10\r1 10\r",
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {1, 10}}},
      {"typo in the count", "dva\r1\r3 4\r", {{3, 4}}},
      {"count beyond 16 bits", "70000\r-40000\r1\r3 4\r", {{3, 4}}},
      {"typo in x", "1\rtri 4\r3 4\r", {{3, 4}}},
      {"typo in y", "1\r3 4.5\r3 4\r", {{3, 4}}},
      {"off the field", "1\r0 4\r11 4\r3 0\r3 11\r-3 4\r99999999999999999999 4\r3 4\r", {{3, 4}}},
      {"off the field asks for the same plant", "2\r1 2\r2 0\r2 1\r", {{1, 2}, {2, 1}}},
  };
  for (const Entry& e : entries) {
    PtySession s(options());
    ASSERT_TRUE(asks(s, count_prompt)) << e.name;
    // All of the input goes out at once, ahead of the later prompts, so this also checks that
    // typing ahead survives the clearing of the screen.
    s.send(e.typed);
    ASSERT_TRUE(shows_year(s, 1)) << e.name << "\n" << s.screen_text();
    expect_field(s, planted(e.plants), e.name);
  }
}

TEST(Plantlife, AWrongEntryClearsTheScreenAndAsksAgain) {
  PtySession s(options());
  ASSERT_TRUE(asks(s, count_prompt));
  answer(s, "x");
  ASSERT_TRUE(asks(s, count_prompt)) << "typo\n" << s.screen_text();
  answer(s, "2");
  ASSERT_TRUE(asks(s, position_prompt(1)));
  answer(s, "5 6");
  ASSERT_TRUE(asks(s, position_prompt(2)));
  // A well-formed number beyond the field, then a typo in y: the two take different ways to
  // rejection, and both must ask for plant 2 again.
  answer(s, "11 3");
  ASSERT_TRUE(asks(s, position_prompt(2))) << "off the field\n" << s.screen_text();
  answer(s, "3 a");
  ASSERT_TRUE(asks(s, position_prompt(2))) << "typo\n" << s.screen_text();
  answer(s, "3,3");
  ASSERT_TRUE(shows_year(s, 1)) << s.screen_text();
  expect_field(s, planted({{5, 6}, {3, 3}}), "after the wrong entries");
}

TEST(Plantlife, TwelvePlantsAreAskedForOneByOne) {
  PtySession s(options());
  ASSERT_TRUE(asks(s, count_prompt));
  answer(s, "12");
  std::vector<std::pair<int, int>> plants;
  for (int plant = 1; plant <= 12; ++plant) {
    ASSERT_TRUE(asks(s, position_prompt(plant))) << s.screen_text();
    // Plants 1 to 10 fill field row 1 from the left; 11 and 12 go to (1, 9) and (2, 9). The cells
    // are all different, so a lost plant would show.
    const int x = (plant - 1) % field_size + 1;
    const int y = plant <= field_size ? 1 : 9;
    answer(s, std::to_string(x) + "," + std::to_string(y));
    plants.emplace_back(x, y);
  }
  ASSERT_TRUE(shows_year(s, 1)) << s.screen_text();
  expect_field(s, planted(plants), "twelve plants");
}

TEST(Plantlife, NoPlantsAskNoPositionAndTheEmptyFieldStays) {
  // Entry counts up from 1 to the total, so with 0 or -3 it ends before the first question.
  for (const char* count : {"0", "-3"}) {
    PtySession s(options());
    ASSERT_TRUE(asks(s, count_prompt));
    answer(s, count);
    ASSERT_TRUE(shows_year(s, 1)) << count << "\n" << s.screen_text();
    expect_field(s, PlantLife{}, std::string(count) + " plants, year 1");
    s.send("x");
    ASSERT_TRUE(shows_year(s, 2)) << count;
    expect_field(s, PlantLife{}, std::string(count) + " plants, year 2");
  }
}

// Each key code read is one year; an arrow gives two codes, 0 and its scan code.
TEST(Plantlife, EveryKeyCodeAdvancesAYear) {
  const struct {
    std::string_view key;
    int years;
  } presses[] = {{keys::enter, 1}, {"x", 1}, {keys::up, 2}, {keys::f5, 2}, {" ", 1}};
  // The years shown run 1, 2, 3, 5, 7, 8: the arrow and the function key each move on by two.
  PtySession s(options());
  ASSERT_TRUE(asks(s, count_prompt));
  // A square of four, in which each plant has three neighbours and survives, so the first update
  // already changes the picture.
  s.send("4\r5 5\r5 6\r6 5\r6 6\r");
  PlantLife expected = planted({{5, 5}, {5, 6}, {6, 5}, {6, 6}});
  int year = 1;
  ASSERT_TRUE(shows_year(s, year)) << s.screen_text();
  expect_field(s, expected, "year 1");
  for (const auto& press : presses) {
    s.send(press.key);
    // The expected field comes from the same update_year the program uses. What is checked here is
    // how many updates a key causes and how they are drawn, not the rule itself.
    for (int i = 0; i < press.years; ++i) plantlife::update_year(expected);
    year += press.years;
    // After a key with two codes the test waits for the second year; the one in between may pass
    // unseen.
    ASSERT_TRUE(shows_year(s, year)) << s.screen_text();
    expect_field(s, expected, "year " + std::to_string(year));
  }
  ASSERT_TRUE(s.wait_until_idle());
  const std::string before = s.screen_text();
  s.send(keys::escape);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.termios_restored());
  EXPECT_EQ(s.screen_text(), before);
}

// Piped input that ends with an Esc: the Esc is the year loop's key.
TEST(Plantlife, AnEscAtTheEndOfPipedInputEnds) {
  // The doubled backslashes leave the escapes for the shell's printf to turn into a line end and
  // an Esc. A count of 0 asks for no positions, so the Esc is the first key the year loop reads.
  const std::string command = "printf '0\\n\\033' | exec " + std::string(PLANTLIFE_PATH) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code; WEXITSTATUS has a meaning only after
  // WIFEXITED holds.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
