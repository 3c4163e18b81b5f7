// The copy of the screen: what it keeps, and the bytes that draw it again.
#include "console/screen_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/attribute.h"

namespace {

using con::ScreenCopy;
using Cell = ScreenCopy::Cell;

// In each value the high hex digit is the background and the low one the text colour: 0x1E is
// yellow (E) on blue (1).
constexpr std::uint8_t grey = 0x07, yellow_on_blue = 0x1E, on_blue = 0x17;

std::string at(int column, int row) { return con::csi_position(column, row); }

TEST(ScreenCopy, DrawsOnlyCellsThatWereWritten) {
  ScreenCopy s;
  EXPECT_EQ(s.drawing(80, 25).bytes, "");
  EXPECT_EQ(s.drawing(80, 25).attribute, -1);
  s.put(3, 2, 'a', grey);
  s.put(4, 2, 'b', grey);
  s.put(6, 2, 'c', yellow_on_blue);
  const ScreenCopy::Drawing d = s.drawing(80, 25);
  // The b directly follows a in the same colour, so neither a placement nor a colour is expected
  // between them. Column 5 was never written, so c has to be placed.
  EXPECT_EQ(d.bytes, at(3, 2) + con::sgr_for(grey) + "ab" + at(6, 2) + con::sgr_for(yellow_on_blue) + "c");
  EXPECT_EQ(d.attribute, yellow_on_blue);
}

TEST(ScreenCopy, AClearedScreenIsDrawnWholeRowByRowInOneColour) {
  ScreenCopy s;
  s.clear(on_blue);
  s.put(2, 1, 'x', on_blue);
  // The colour is sent once and carries over to row 2, which needs only its placement.
  EXPECT_EQ(s.drawing(3, 2).bytes, at(1, 1) + con::sgr_for(on_blue) + " x " + at(1, 2) + "   ");
  EXPECT_EQ(s.at(255, 255), (Cell{' ', on_blue}));
}

TEST(ScreenCopy, CellsOutsideASmallerWindowAreKeptForALargerOne) {
  ScreenCopy s;
  s.clear(grey);
  s.put(90, 30, 'z', grey);
  s.put(1, 1, 'a', grey);
  EXPECT_EQ(s.drawing(80, 25).bytes.find('z'), std::string::npos);
  const std::string large = s.drawing(100, 40).bytes;
  // The clear wrote columns 1 to 89 of row 30 too, so 89 spaces come before the z.
  EXPECT_NE(large.find(at(1, 30) + std::string(89, ' ') + "z"), std::string::npos);
  EXPECT_EQ(s.at(90, 30), (Cell{'z', grey}));
}

TEST(ScreenCopy, HoldsNoMoreThan255By255Cells) {
  ScreenCopy s;
  s.put(256, 1, 'x', grey);
  s.put(1, 256, 'x', grey);
  s.put(0, 1, 'x', grey);
  EXPECT_EQ(s.drawing(1000, 1000).bytes, "");
  EXPECT_EQ(s.at(256, 1), Cell{});
  s.clear(grey);
  const std::string all = s.drawing(30000, 30000).bytes;
  EXPECT_EQ(std::count(all.begin(), all.end(), ' '), 255 * 255);
  // H is the last byte of a cursor placement, and the cells hold only spaces, so counting H counts
  // placements.
  EXPECT_EQ(std::count(all.begin(), all.end(), 'H'), 255) << "one placement a row";
  EXPECT_TRUE(all.ends_with(at(1, 255) + std::string(255, ' ')));
}

TEST(ScreenCopy, ScrollingMovesTheWindowRowsOnly) {
  ScreenCopy s;
  s.clear(grey);
  for (int row = 1; row <= 4; ++row) s.put(1, row, static_cast<std::uint8_t>('0' + row), grey);
  s.put(200, 2, 'w', grey);
  s.scroll_up(3, on_blue);  // a window of 3 rows
  EXPECT_EQ(s.at(1, 1), (Cell{'2', grey}));
  EXPECT_EQ(s.at(200, 1), (Cell{'w', grey})) << "a row moves whole, its hidden part too";
  EXPECT_EQ(s.at(1, 2), (Cell{'3', grey}));
  EXPECT_EQ(s.at(1, 3), (Cell{' ', on_blue})) << "the row scrolled in takes the current background";
  EXPECT_EQ(s.at(255, 3), (Cell{' ', on_blue}));
  EXPECT_EQ(s.at(1, 4), (Cell{'4', grey})) << "below the window nothing moves";

  // Row 1 gets the 3 that the first scroll left in row 2. The blank row would come in at row 300,
  // so row 255 takes over the missing row 256 and reads as never written, not as a grey space.
  s.scroll_up(300, grey);  // a window taller than the copy
  EXPECT_EQ(s.at(1, 1), (Cell{'3', grey}));
  EXPECT_EQ(s.at(1, 255), Cell{}) << "its row 256 was never kept";
}

TEST(ScreenCopy, ACellAfterAPcGlyphIsPlacedAnew) {
  ScreenCopy s;
  s.put(1, 1, 0x02, grey);
  s.put(2, 1, 0x7F, grey);
  s.put(3, 1, 'a', grey);
  // The three cells are neighbours in one colour, yet a new placement is expected after 0x02 and
  // after 0x7F; the colour is still sent once.
  EXPECT_EQ(s.drawing(80, 25).bytes,
            at(1, 1) + con::sgr_for(grey) + "\x02" + at(2, 1) + "\x7f" + at(3, 1) + "a");
}

}  // namespace
