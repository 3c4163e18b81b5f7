// One typed line: what each key does to it.
#include "console/line_editor.h"

#include "console/keys.h"
#include "console/text.h"

namespace con {

LineEditor::Action LineEditor::feed(std::uint8_t key) {
  if (scan_code_next_) {
    scan_code_next_ = false;
    return Action::none;
  }
  switch (key) {
    case key::extended: scan_code_next_ = true; return Action::none;
    case '\r':
    case '\n': return Action::done;
    case key::backspace:
      if (text_.empty()) return Action::none;
      text_.pop_back();
      return Action::erase;
    default:
      // Other control keys (Esc, Tab, Ctrl+letter) have no place in a line.
      if (key < 32 || text_.size() >= short_string_max) return Action::none;
      text_ += static_cast<char>(key);
      return Action::echo;
  }
}

}  // namespace con
