// The line and number reads shared by files and the keyboard.
#include "console/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Serves a fixed string as the byte source, so that each test can run the free read functions
// without a file or a keyboard. The reads share one position, so every call goes on where the last
// one stopped, and rest() shows exactly what they left untaken.
class StringSource : public con::ByteSource {
 public:
  explicit StringSource(std::string s) : s_(std::move(s)) {}
  // Without the unsigned cast a byte such as 0xFF could come out as -1 and pass for the end of the
  // input.
  int peek() override { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }
  int get() override {
    const int b = peek();
    // The position stops at the end, so further reads keep giving -1 and substr in rest() stays in
    // range.
    if (b >= 0) ++pos_;
    return b;
  }
  std::string rest() const { return s_.substr(pos_); }

 private:
  std::string s_;
  std::size_t pos_ = 0;
};

TEST(TextReader, NumbersAreSeparatedByBytesUpTo32AcrossLines) {
  struct Case {
    std::string text;
    std::vector<long long> values;  // read one after another
    std::string rest;               // what is left after them
  } cases[] = {
      {"12 -3\r\n+4\tx", {12, -3, 4}, "\tx"},
      {"\n\n \x01 7\n", {7}, "\n"},
      {"", {0}, ""},  // the end reads as 0
      {"  \n ", {0}, ""},
      {"5", {5, 0}, ""},
      {"007", {7}, ""},
      {"99999999999999999999999 1", {9223372036854775807LL, 1}, ""},
      {"-99999999999999999999999", {-9223372036854775807LL}, ""},
  };
  // The negative limit ends in 807, not 808, because read_number caps the magnitude at the largest
  // long long before it applies the sign.
  for (const auto& c : cases) {
    StringSource in(c.text);
    for (long long v : c.values) {
      const auto n = con::read_number(in);
      EXPECT_TRUE(n.ok) << c.text;
      EXPECT_EQ(n.value, v) << c.text;
    }
    EXPECT_EQ(in.rest(), c.rest) << c.text;
  }
}

TEST(TextReader, AnythingButADecimalWholeNumberFails) {
  for (const std::string bad : {"12a", "a12", "-", "+", "1-2", "3,4", "1.5", "$1F", "--1"}) {
    StringSource in(bad + " 9");
    // A lone sign fails for want of digits, and --1 because a sign counts only as the first byte.
    EXPECT_FALSE(con::read_number(in).ok) << bad;
    EXPECT_EQ(in.rest(), " 9") << bad << ": the bad token is taken whole";
  }
}

TEST(TextReader, ExtraSeparatorsSplitNumbers) {
  StringSource in("3,4 , 5,\n6");
  for (long long v : {3, 4, 5, 6}) EXPECT_EQ(con::read_number(in, ",").value, v);
}

TEST(TextReader, LinesEndAtLfCrOrCrLf) {
  StringSource in("one\ntwo\rthree\r\nfour");
  std::vector<std::string> lines;
  while (in.peek() >= 0) {
    lines.push_back(con::read_string(in));
    // read_string leaves the line end in place, so without this call the loop would read empty
    // strings for ever.
    con::skip_line(in);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST(TextReader, LongLinesAreReadIn255CharacterPieces) {
  StringSource in(std::string(600, 'a') + "\nb");
  EXPECT_EQ(con::read_string(in), std::string(255, 'a'));
  EXPECT_EQ(con::read_string(in).size(), 255u) << "the rest stays for the next read";
  EXPECT_EQ(con::read_string(in).size(), 90u);
  EXPECT_EQ(con::read_string(in), "") << "the line end stops a read";
  con::skip_line(in);
  EXPECT_EQ(con::read_string(in), "b");
}

}  // namespace
