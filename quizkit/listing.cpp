// The check, the test and the class's results written out.
#include "quizkit/listing.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "quiz/quiz_file.h"

namespace quizkit {

namespace {

// Characters of a UTF-8 text, for lining up columns.
std::size_t width(std::string_view utf8) {
  // Counts the bytes that do not have the form 10xxxxxx, which only continue a character: "č" is
  // two bytes and counts as one.
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Text already wider than the column is returned whole, never cut.
std::string padded(const std::string& utf8, std::size_t to) {
  const std::size_t w = width(utf8);
  return w >= to ? utf8 : utf8 + std::string(to - w, ' ');
}

// Measures bytes, not characters, so it suits only ASCII such as numbers and the heading "body".
std::string right_aligned(const std::string& text, std::size_t to) {
  return text.size() >= to ? text : std::string(to - text.size(), ' ') + text;
}

// A choice as its letter; a typed answer in quotes, since it may hold blanks.
std::string answer_shown(const TestQuestion& question, const std::string& recorded) {
  const std::string label = cp852_to_display(answer_label(question, recorded));
  return question.question.typed() ? "\"" + label + "\"" : label;
}

// The bytes a spreadsheet passes over before it looks for a formula:
// blanks, tabs, no-break spaces and soft hyphens (CP852 0xFF and 0xF0),
// in any mix.
std::size_t leading_blanks(std::string_view utf8) {
  // Returns a byte offset, equal to the size when the text is all blanks. It moves by 2 only after
  // a full match, so it never passes the end, where substr would throw.
  std::size_t at = 0;
  for (;;) {
    if (at < utf8.size() && (utf8[at] == ' ' || utf8[at] == '\t')) {
      ++at;
    } else if (utf8.substr(at, 2) == "\xc2\xa0" || utf8.substr(at, 2) == "\xc2\xad") {
      at += 2;
    } else {
      return at;
    }
  }
}

// A cell's text from a file someone may have edited by hand, made harmless
// for whoever opens the CSV. Control bytes (an escape sequence that sets a
// terminal's title or clipboard, a bell, a NUL) become "?" as on a
// terminal; only the tab stays. A spreadsheet takes a cell that begins with
// one of =+-@ as a formula, after blanks too: a name or a typed answer from
// a pupil must not run as one.
std::string inert_cell(std::string text) {
  for (char& c : text) {
    // The bytes of accented letters in UTF-8 are all 0x80 or above, so this leaves them alone.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = '?';
  }
  const std::size_t start = leading_blanks(text);
  if ((!text.empty() && text.front() == '\t') ||
      (start < text.size() && std::string_view("=+-@").find(text[start]) != std::string_view::npos)) {
    // The apostrophe goes before the blanks, not after them: "=1+1" becomes "'=1+1" and "  -5"
    // becomes "'  -5". A leading tab gets one whatever follows it.
    text.insert(0, 1, '\'');
  }
  return text;
}

// Quotes only where the text needs it, with inner quotes doubled: a"b becomes "a""b".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string csv_state(SheetState state) {
  switch (state) {
    case SheetState::complete: return "hotový";
    case SheetState::broken_off: return "nedokončený";
    case SheetState::missing: return "chýba hárok";
    case SheetState::unreadable: return "nečitateľný hárok";
  }
  return {};
}

// Fixed English words, apart from the Slovak ones in csv_state: whoever reads the JSON compares
// with them, so changing one breaks that reader.
const char* json_state(SheetState state) {
  switch (state) {
    case SheetState::complete: return "complete";
    case SheetState::broken_off: return "broken_off";
    case SheetState::missing: return "missing";
    case SheetState::unreadable: return "unreadable";
  }
  return "";
}

}  // namespace

// Empty for a complete sheet whose total agrees; results_listing then leaves out the square
// brackets.
std::string state_text(const PupilResult& pupil) {
  switch (pupil.state) {
    case SheetState::complete:
      if (pupil.total_differs()) {
        std::string text = "súčet na hárku je ";
        text += std::to_string(*pupil.written_points);
        text += ", nesedí s odpoveďami";
        return text;
      }
      return {};
    case SheetState::broken_off: return "nedokončený test";
    case SheetState::missing: return "chýba hárok s odpoveďami";
    case SheetState::unreadable: return "hárok: " + failure_text(pupil.failure);
  }
  return {};
}

std::string check_listing(const CheckResult& result, const std::string& path, const OutputCharset& charset) {
  const quiz::Quiz& quiz = result.quiz;
  std::string text =
      "Test:  " + cp852_to_display(quiz.title1) + "\n       " + cp852_to_display(quiz.title2) + "\n";
  // The titles are shown even for a test that did not load, as far as they were read; the counts
  // and the mark table only when loading finished.
  if (result.loaded) {
    text += "Otázok: " + std::to_string(quiz.question_count) +
            ", najviac bodov: " + std::to_string(quiz.maximum_total) + "\n";
    text += "Známky: " + mark_table_text(quiz) + "\n";
  }
  text += result.problems.empty() ? "Bez problémov.\n"
                                  : "Problémy: " + std::to_string(result.problems.size()) + "\n";
  std::string out = charset.text(text);
  for (const Problem& p : result.problems) {
    // Only the message goes through the charset. The path is put out byte for byte as it was
    // given.
    out += path + ":" + std::to_string(p.line) + ": " + charset.text(p.message) + "\n";
  }
  return out;
}

std::string test_listing(const Test& test, const OutputCharset& charset) {
  const quiz::Quiz& quiz = test.quiz;
  std::string text = cp852_to_display(quiz.title1) + "\n" + cp852_to_display(quiz.title2) + "\n";
  text += "Otázok: " + std::to_string(quiz.question_count) +
          ", najviac bodov: " + std::to_string(quiz.maximum_total) + "\nZnámky: " + mark_table_text(quiz) +
          "\n";
  int q = 0;
  for (const TestQuestion& question : test.questions) {
    // A literal before a temporary string ("\n" + ...) makes GCC 12 at -O3 warn
    // falsely of overlapping copies (-Wrestrict); appending in steps does not.
    text += '\n';
    text += std::to_string(++q) + ". " + cp852_to_display(question_text(question)) + "\n";
    if (question.question.typed()) {
      // A typed question has one right answer, and its points stand at index 1.
      text += "     napíše: " + cp852_to_display(question.question.correct) + "  (" +
              std::to_string(question.points[1]) + " b.)\n";
      continue;
    }
    if (question.question.answer_count == 0) text += "     (bez odpovedí)\n";
    for (int k = 1; k <= question.question.answer_count; ++k) {
      const auto i = static_cast<std::size_t>(k);
      // k starts at 1, so a best of 0 leaves every answer without a star. The leading std::string
      // makes the + signs join text instead of adding to a pointer.
      text += std::string(k == question.best ? "   * " : "     ") + static_cast<char>('a' + k - 1) + ") " +
              cp852_to_display(question.question.answers[i]) + "  (" + std::to_string(question.points[i]) +
              " b.)\n";
    }
  }
  return charset.text(text);
}

std::string results_listing(const ClassResults& results, const OutputCharset& charset) {
  const Test& test = results.test;
  std::size_t name_width = width("meno");
  for (const PupilResult& pupil : results.pupils)
    name_width = std::max(name_width, width(cp852_to_display(pupil.name)));

  const std::string maximum = std::to_string(test.quiz.maximum_total);
  // The points column has room for two numbers as long as the maximum and a slash: a maximum of 60
  // gives 5, as in "54/60". The row below uses at least 4, the length of "body", which a one-digit
  // maximum would otherwise fall short of.
  std::string text = "  č.  " + padded("meno", name_width) + "  " +
                     right_aligned("body", maximum.size() * 2 + 1) +
                     "  známka  odpovede: otázka:odpoveď(body)\n";
  for (const PupilResult& pupil : results.pupils) {
    const std::string points = (pupil.points ? std::to_string(*pupil.points) : "-") + "/" + maximum;
    text += right_aligned(std::to_string(pupil.number), 4) + "  " +
            padded(cp852_to_display(pupil.name), name_width) + "  " +
            right_aligned(points, std::max<std::size_t>(4, maximum.size() * 2 + 1)) + "  " +
            padded(pupil.mark ? std::to_string(*pupil.mark) : "-", 6);
    std::string answers;
    for (std::size_t q = 0; q < pupil.answers.size(); ++q) {
      const PupilAnswer& a = pupil.answers[q];
      // Unanswered questions are left out; the ones after them keep their numbers, since q goes on
      // counting.
      if (!a.recorded) continue;
      answers += "  " + std::to_string(q + 1) + ":" + answer_shown(test.questions[q], *a.recorded) + "(" +
                 std::to_string(a.points) + ")";
    }
    const std::string state = state_text(pupil);
    text += answers + (state.empty() ? "" : "  [" + state + "]") + "\n";
  }
  return charset.text(text);
}

// Seven fixed columns, then two for each question: 3 questions make 13. results_row must fill its
// cells in the same order.
ResultRow results_header(const Test& test) {
  ResultRow row = {"číslo", "meno", "body", "najviac", "známka", "stav", "súčet na hárku"};
  for (std::size_t q = 1; q <= test.questions.size(); ++q) {
    row.emplace_back("odpoveď " + std::to_string(q));
    row.emplace_back("body " + std::to_string(q));
  }
  return row;
}

ResultRow results_row(const Test& test, const PupilResult& pupil) {
  // A value that is there is written even when it is 0; only a missing one gives an empty cell.
  const auto number_or_empty = [](const auto& value) {
    return value ? ResultCell(static_cast<int>(*value)) : ResultCell();
  };
  ResultRow row = {
      int{pupil.number},
      cp852_to_utf8(pupil.name),
      number_or_empty(pupil.points),
      int{test.quiz.maximum_total},
      number_or_empty(pupil.mark),
      csv_state(pupil.state),
      // The total the sheet claims, only where its answers do not earn it.
      pupil.total_differs() ? number_or_empty(pupil.written_points) : ResultCell(),
  };
  // Runs over the test's questions, not the pupil's answers, so that each row is as wide as the
  // header even when the pupil has fewer answers.
  for (std::size_t q = 0; q < test.questions.size(); ++q) {
    const PupilAnswer& a = pupil.answers.size() > q ? pupil.answers[q] : PupilAnswer{};
    if (a.recorded) {
      row.emplace_back(cp852_to_utf8(answer_label(test.questions[q], *a.recorded)));
      row.emplace_back(int{a.points});
    } else {
      // Both cells are added empty; without them the later answers would slip under the wrong
      // headings.
      row.emplace_back();
      row.emplace_back();
    }
  }
  return row;
}

std::string results_csv(const ClassResults& results) {
  const auto add_row = [](std::string& csv, const ResultRow& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) csv += ',';
      // Numbers are written as they are. Only text goes through inert_cell, so a negative number
      // gets no apostrophe.
      if (const int* number = std::get_if<int>(&row[i])) {
        csv += std::to_string(*number);
      } else if (const std::string* text = std::get_if<std::string>(&row[i])) {
        // inert_cell has to come first: once csv_field had put a quote in front, the "=" would no
        // longer be the first character it looks at.
        csv += csv_field(inert_cell(*text));
      }
    }
    // The last row ends with CR LF as well.
    csv += "\r\n";
  };
  std::string csv;
  add_row(csv, results_header(results.test));
  for (const PupilResult& pupil : results.pupils) add_row(csv, results_row(results.test, pupil));
  return csv;
}

// ordered_json writes the keys in the order they are set here. All CP852 text is converted before
// it goes in, because dump throws on a string that is not valid UTF-8.
std::string results_json(const ClassResults& results) {
  const Test& test = results.test;
  nlohmann::ordered_json pupils = nlohmann::ordered_json::array();
  for (const PupilResult& pupil : results.pupils) {
    nlohmann::ordered_json p;
    p["number"] = pupil.number;
    p["name"] = cp852_to_utf8(pupil.name);
    p["status"] = json_state(pupil.state);
    // null means no points could be worked out, while 0 is a real result. The same holds for
    // written_points and mark below.
    p["points"] = pupil.points ? nlohmann::ordered_json(*pupil.points) : nullptr;
    p["written_points"] = pupil.written_points ? nlohmann::ordered_json(*pupil.written_points) : nullptr;
    p["points_differ"] = pupil.total_differs();
    p["maximum"] = test.quiz.maximum_total;
    p["mark"] = pupil.mark ? nlohmann::ordered_json(*pupil.mark) : nullptr;
    nlohmann::ordered_json answers = nlohmann::ordered_json::array();
    for (std::size_t q = 0; q < pupil.answers.size(); ++q) {
      const PupilAnswer& a = pupil.answers[q];
      nlohmann::ordered_json answer;
      answer["question"] = q + 1;
      // Unlike the CSV, this gets no apostrophe or "?": dump escapes quotes and control characters
      // itself.
      answer["answer"] =
          a.recorded ? nlohmann::ordered_json(cp852_to_utf8(answer_label(test.questions[q], *a.recorded)))
                     : nullptr;
      answer["points"] = a.recorded ? nlohmann::ordered_json(a.points) : nullptr;
      answers.push_back(std::move(answer));
    }
    p["answers"] = std::move(answers);
    pupils.push_back(std::move(p));
  }
  // Without pupils this gives an empty array, "[]", so the output is valid JSON even before anyone
  // has registered.
  return pupils.dump(2) + "\n";
}

}  // namespace quizkit
