// Line editing key by key.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Action = con::LineEditor::Action;

// Feeds keys until Enter; returns the line and the actions as letters.
std::pair<std::string, std::string> edit(const std::string& keys) {
  con::LineEditor e;
  std::string actions;
  for (char k : keys) {
    const Action a = e.feed(static_cast<std::uint8_t>(k));
    actions += a == Action::echo ? 'e' : a == Action::erase ? 'x' : a == Action::done ? 'D' : '.';
    if (a == Action::done) break;
  }
  return {e.text(), actions};
}

TEST(LineEditor, EditsOneLine) {
  struct Case {
    std::string keys, text, actions;
  } cases[] = {
      {"ab\r", "ab", "eeD"},
      {"ab\bc\r", "ac", "eexeD"},
      {"\b\bx\r", "x", "..eD"},  // nothing to erase
      {"a\x1b"
       "b\r",
       "ab", "e.eD"},                              // Esc ignored
      {std::string("a\0Hb\r", 5), "ab", "e..eD"},  // Up: 0 and its scan code ignored
      {std::string("\0\x48\r", 3), "", "..D"},     // scan code 72 is not 'H' here
      {"a\tb\r", "ab", "e.eD"},                    // control keys have no place
      {"\x9f\xe8\r", "\x9f\xe8", "eeD"},           // accented letters are kept
      {"x\n", "x", "eD"},
  };
  for (const auto& c : cases) {
    const auto [text, actions] = edit(c.keys);
    EXPECT_EQ(text, c.text) << c.keys;
    EXPECT_EQ(actions, c.actions) << c.keys;
  }
}

TEST(LineEditor, KeepsAtMost255Characters) {
  const auto [text, actions] = edit(std::string(300, 'x') + "\b\r");
  EXPECT_EQ(text, std::string(254, 'x'));
  EXPECT_EQ(actions, std::string(255, 'e') + std::string(45, '.') + "xD");
}

}  // namespace
