// Editing one typed line, key by key: the keys in, what to show out.
#pragma once

#include <cstdint>
#include <string>

namespace con {

class LineEditor {
 public:
  enum class Action {
    none,   // the key changes nothing (Esc, an extended key, a full line)
    echo,   // the key was added: show it
    erase,  // the last character was taken back: erase it on screen
    done,   // Enter: the line is complete
  };

  Action feed(std::uint8_t key);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool scan_code_next_ = false;  // after the 0 of an extended key
};

}  // namespace con
