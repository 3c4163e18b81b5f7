// The class report page: a table, two bar charts in inline SVG and a table
// of wrong answers.
#include "quizkit/report.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <utility>

#include "quiz/quiz_file.h"
#include "quizkit/listing.h"

namespace quizkit {

namespace {

// CP852 text from a file, ready for the page.
std::string shown(std::string_view cp852) { return html_escape(cp852_to_display(cp852)); }

// Rounds to whole percent: a rate of 0.667 gives "67 %".
std::string percent(double rate) { return std::to_string(std::lround(rate * 100)) + " %"; }

// "1 žiak", "3 žiaci", "5 žiakov".
std::string pupils_text(int n) {
  // Zero takes the last form, as do numbers such as 22: only 2, 3 and 4 themselves take the middle
  // one.
  return std::to_string(n) + (n == 1 ? " žiak" : n >= 2 && n <= 4 ? " žiaci" : " žiakov");
}

// Picks the cell's CSS class, so the names must agree with the stylesheet and the legend in
// report_html. With a best of 4 points, 4 is "spravne", 2 "ciastocne" and 0 "nespravne". The best
// is tested before zero, so on a question whose best is 0 an answer with 0 points still counts as
// the best one.
const char* answer_class(const TestQuestion& question, const PupilAnswer& answer) {
  if (!answer.recorded) return "chyba";
  if (answer.points >= question.best_points) return "spravne";
  return answer.points > 0 ? "ciastocne" : "nespravne";
}

// Five fixed columns, then one for each question. The header, the pupils' rows and the colspan of
// the empty table's row must keep the same count of columns.
std::string class_table(const ClassResults& results) {
  const Test& test = results.test;
  std::string html =
      "<table id=\"trieda\">\n<thead><tr><th>Č.</th><th>Meno</th><th>Body</th><th>Známka</th><th>Stav</th>";
  for (std::size_t q = 1; q <= test.questions.size(); ++q) html += "<th>" + std::to_string(q) + ".</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (const PupilResult& pupil : results.pupils) {
    html += "<tr><td class=\"cislo\">" + std::to_string(pupil.number) + "</td><td class=\"meno\">" +
            shown(pupil.name) + "</td><td class=\"cislo\">" +
            (pupil.points ? std::to_string(*pupil.points) : "–") + " z " +
            std::to_string(test.quiz.maximum_total) + "</td><td class=\"cislo\">" +
            (pupil.mark ? std::to_string(*pupil.mark) : "") + "</td><td" +
            (pupil.total_differs() ? " class=\"nesedi\"" : "") + ">" + html_escape(state_text(pupil)) +
            "</td>";
    for (std::size_t q = 0; q < test.questions.size(); ++q) {
      // A sheet may hold fewer answers than the test has questions; the rest become empty answers
      // and show as "chyba", so that every row keeps its full number of cells. The reference keeps
      // the temporary PupilAnswer alive to the end of the loop's body.
      const PupilAnswer& a = pupil.answers.size() > q ? pupil.answers[q] : PupilAnswer{};
      html += "<td class=\"" + std::string(answer_class(test.questions[q], a)) + "\">";
      if (a.recorded) {
        // A typed answer in quotes, its blanks kept: a blank too many is what made it wrong.
        const std::string label = shown(answer_label(test.questions[q], *a.recorded));
        html +=
            (test.questions[q].question.typed() ? "<span class=\"napisana\">„" + label + "“</span>" : label) +
            " <small>(" + std::to_string(a.points) + ")</small>";
      }
      html += "</td>";
    }
    html += "</tr>\n";
  }
  // The notice spans the whole table: with 20 questions that is 25 columns.
  if (results.pupils.empty()) {
    html += "<tr><td colspan=\"" + std::to_string(5 + test.questions.size()) +
            "\">Test zatiaľ nikto nepísal.</td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// The class table's type on paper: 8 pt fits 20 questions' columns across
// A4 (measured in Chromium), more questions get it smaller in proportion,
// down to 5 pt (about 36 questions); past that the table is wider than
// the page.
std::string printed_table_type(std::size_t questions) {
  // 20 questions give 160 / 20 = 8 pt and 25 give 6.4 pt; 40 would give 4 pt and are held at 5.
  // Taking at least one question avoids a division by zero for an empty test.
  const double points =
      std::clamp(160.0 / static_cast<double>(std::max<std::size_t>(questions, 1)), 5.0, 8.0);
  // The number is put together from whole tenths, so its separator is a point in every locale, as
  // CSS requires; main sets the user's locale, in which formatting a double could write a comma.
  // For 30 questions 5.33 becomes 53 tenths and "5.3pt".
  const long tenths = std::lround(points * 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "pt";
}

// Draws marks 1 to 5 as columns standing on the line at y 190, scaled so that the most frequent
// mark is 150 high.
std::string marks_chart(const ClassSummary& summary) {
  constexpr int slot = 70, bar = 46, left = 30, base = 190, tallest = 150;
  // Element 0 of marks is skipped because no mark is 0. The floor of 1 keeps the division below
  // valid when nobody has a mark yet; all columns then have height 0.
  const int most = std::max(1, *std::max_element(summary.marks.begin() + 1, summary.marks.end()));
  static constexpr const char* colours[] = {"", "#3a9d3a", "#8cc152", "#f6bb42", "#e9823a", "#d9443f"};
  std::string svg =
      "<svg id=\"znamky\" xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"230\" viewBox=\"0 0 "
      "400 230\" "
      "role=\"img\" aria-label=\"Počet žiakov s každou známkou\">\n"
      "<line x1=\"20\" y1=\"190\" x2=\"390\" y2=\"190\" stroke=\"#555\"/>\n";
  for (int mark = 1; mark <= 5; ++mark) {
    const int count = summary.marks[static_cast<std::size_t>(mark)];
    // Multiplied before dividing, as whole numbers would otherwise lose the fraction. With 3
    // pupils where the most is 4, 3 * 150 / 4 is 112, so the column starts at y 78; for mark 3 its
    // x is 30 + 2 * 70 = 170.
    const int height = count * tallest / most;
    const int x = left + (mark - 1) * slot;
    svg += "<rect class=\"stlpec\" data-znamka=\"" + std::to_string(mark) + "\" x=\"" + std::to_string(x) +
           "\" y=\"" + std::to_string(base - height) + "\" width=\"" + std::to_string(bar) + "\" height=\"" +
           std::to_string(height) + "\" fill=\"" + colours[mark] + "\"><title>Známka " +
           std::to_string(mark) + ": " + pupils_text(count) + "</title></rect>\n";
    // The count stands 6 above the top of its column and is centred on it, so a mark nobody got
    // still shows its 0 just above the line.
    svg += "<text x=\"" + std::to_string(x + bar / 2) + "\" y=\"" + std::to_string(base - height - 6) +
           "\" text-anchor=\"middle\">" + std::to_string(count) + "</text>\n";
    svg += "<text x=\"" + std::to_string(x + bar / 2) + "\" y=\"208\" text-anchor=\"middle\">" +
           std::to_string(mark) + "</text>\n";
  }
  return svg + "<text x=\"200\" y=\"226\" text-anchor=\"middle\">známka</text>\n</svg>\n";
}

// One row for each entry of summary.success, in the order summarize left them, lowest rate first.
// Questions that summarize leaves out have no row.
std::string success_chart(const ClassResults& results, const ClassSummary& summary) {
  constexpr int row = 24, top = 10, label = 90, longest = 280;
  // An empty chart still gets the height of one row, 44, to hold its notice; five questions make
  // it 20 + 5 * 24 = 140.
  const int height = top * 2 + row * std::max<int>(1, static_cast<int>(summary.success.size()));
  std::string svg = "<svg id=\"uspesnost\" xmlns=\"http://www.w3.org/2000/svg\" width=\"460\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 460 " + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"Úspešnosť otázok, najťažšie prvé\">\n";
  if (summary.success.empty()) {
    svg += "<text x=\"10\" y=\"" + std::to_string(top + 16) + "\">Zatiaľ žiadne odpovede.</text>\n";
  }
  int y = top;
  for (const QuestionSuccess& s : summary.success) {
    // summarize keeps the rate between 0 and 1, so the bar is at most 280 wide and ends at x 370,
    // which leaves room for the percentage within 460. The tooltip's text is cut while still in
    // CP852, where a character is one byte; cutting the UTF-8 text could split a letter, and
    // cutting after html_escape could split an entity.
    const int width = static_cast<int>(std::lround(s.rate * longest));
    // The question's text as a tooltip, cut to what a tooltip shows.
    const std::string text = cp852_to_display(
        question_text(results.test.questions[static_cast<std::size_t>(s.question - 1)]).substr(0, 120));
    svg += "<text x=\"" + std::to_string(label - 8) + "\" y=\"" + std::to_string(y + 16) +
           "\" text-anchor=\"end\">" + std::to_string(s.question) + ". otázka</text>\n";
    svg += "<rect class=\"uspesnost\" data-otazka=\"" + std::to_string(s.question) + "\" x=\"" +
           std::to_string(label) + "\" y=\"" + std::to_string(y + 3) + "\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(row - 6) + "\" fill=\"#4a89dc\"><title>" + html_escape(text) +
           ": " + percent(s.rate) + " (" + pupils_text(s.answered) + ")</title></rect>\n";
    svg += "<text x=\"" + std::to_string(label + width + 6) + "\" y=\"" + std::to_string(y + 16) + "\">" +
           percent(s.rate) + "</text>\n";
    y += row;
  }
  return svg + "</svg>\n";
}

// Needs the answers sorted with the most frequent first, as summarize leaves them: the first row's
// count sets the scale of all the bars.
std::string wrong_table(const ClassResults& results, const ClassSummary& summary) {
  if (summary.wrong.empty()) return "<p>Žiadna nesprávna odpoveď.</p>\n";
  const int most = summary.wrong.front().pupils;
  std::string html =
      "<table "
      "id=\"chyby\">\n<thead><tr><th>Otázka</th><th>Odpoveď</th><th>Žiakov</th><th></th></tr></"
      "thead>\n<tbody>\n";
  for (const WrongAnswer& w : summary.wrong) {
    // With 7 pupils in the first row, a row with 3 gets 3 * 120 / 7 = 51; the first row itself
    // gets the full 120.
    const int width = w.pupils * 120 / std::max(1, most);
    // A choice with the text of the answer chosen, as the pupil saw it.
    const quiz::Question& question =
        results.test.questions[static_cast<std::size_t>(w.question - 1)].question;
    // Turns a choice's letter into its place in question.answers, which is counted from 1: "a"
    // gives 1 and "c" gives 3. A longer label gives 0, and other single characters fall outside
    // the range checked next, so they are shown as they are. A typed answer is never looked up,
    // even when it is a single letter.
    const int k = w.label.size() == 1 ? w.label[0] - 'a' + 1 : 0;
    const std::string answer = !question.typed() && k >= 1 && k <= question.answer_count
                                   ? w.label + ") " + question.answers[static_cast<std::size_t>(k)]
                                   : w.label;
    // The label and the answer's text are still CP852 when joined; shown converts and escapes them
    // together, once.
    html += "<tr><td class=\"cislo\">" + std::to_string(w.question) + ".</td><td>" + shown(answer) +
            "</td><td class=\"cislo\">" + std::to_string(w.pupils) +
            "</td><td><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"124\" height=\"14\"><rect x=\"0\" "
            "y=\"2\" "
            "width=\"" +
            std::to_string(width) + "\" height=\"10\" fill=\"#d9443f\"/></svg></td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

}  // namespace

// localtime_r fills a tm of our own, where localtime would share one between threads. A tm counts
// years from 1900 and months from 0, so 124 and 0 become 2024 and January as 1.
LocalTime local_time(std::chrono::system_clock::time_point moment) {
  const std::time_t t = std::chrono::system_clock::to_time_t(moment);
  std::tm tm{};
  localtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

// Only the minutes are padded: 9 hours and 7 minutes read "9:07".
std::string made_text(const LocalTime& made) {
  return "Vytvorené " + std::to_string(made.day) + ". " + std::to_string(made.month) + ". " +
         std::to_string(made.year) + " o " + std::to_string(made.hour) + ":" + (made.minute < 10 ? "0" : "") +
         std::to_string(made.minute);
}

// Going byte by byte suits UTF-8, because the five characters replaced are ASCII and never occur
// inside a longer sequence. Both kinds of quote are replaced, so the result also fits a quoted
// attribute. Apply it once only: a second pass would turn "&lt;" into "&amp;lt;".
std::string html_escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Makes the figures for both charts and for the table of wrong answers, and leaves them in the
// order in which they are drawn. The drawing functions do not sort again.
ClassSummary summarize(const ClassResults& results) {
  const Test& test = results.test;
  ClassSummary summary;
  for (const PupilResult& pupil : results.pupils) {
    // The mark is itself the index into marks, so it must stay within that array. Pupils without a
    // mark are not counted.
    if (pupil.mark) ++summary.marks[static_cast<std::size_t>(*pupil.mark)];
  }

  // Wrong answers by question and by the answer as the quiz compares it.
  std::map<std::pair<int, std::string>, WrongAnswer> wrong;
  for (std::size_t q = 0; q < test.questions.size(); ++q) {
    const TestQuestion& question = test.questions[q];
    const auto number = static_cast<int>(q) + 1;
    QuestionSuccess success{number, 0, 0.0};
    long long earned = 0;
    for (const PupilResult& pupil : results.pupils) {
      // An answer not given is neither wrong nor part of the rate: the question is measured only
      // on the pupils who answered it.
      if (pupil.answers.size() <= q || !pupil.answers[q].recorded) continue;
      const PupilAnswer& a = pupil.answers[q];
      ++success.answered;
      // Held between 0 and the question's best, so that no single answer can push the rate below 0
      // or above 1.
      earned += std::clamp<int>(a.points, 0, question.best_points);
      // Anything short of the best goes on among the wrong answers, including an answer that
      // earned part of the points.
      if (a.points >= question.best_points) continue;
      const std::string label = answer_label(question, *a.recorded);
      // The key is the question and the label in upper case, so "Praha" and "PRAHA" are counted
      // together. The first access creates the entry with no pupils, which the next step uses to
      // recognise a new one; the spelling shown is that of the first pupil met.
      WrongAnswer& w = wrong[{number, quiz::upper_ascii(label)}];
      if (w.pupils++ == 0) {
        w.question = number;
        w.label = label;
      }
    }
    // Guards the division and drops questions that have no points to earn or no answers. Three
    // pupils earning 4, 2 and 0 of 4 points give 6 / (3 * 4) = 0.5.
    if (question.best_points > 0 && success.answered > 0) {
      success.rate =
          static_cast<double>(earned) / (static_cast<double>(success.answered) * question.best_points);
      summary.success.push_back(success);
    }
  }
  // Stable, so questions with equal rates stay in the order of the test.
  std::stable_sort(summary.success.begin(), summary.success.end(),
                   [](const QuestionSuccess& a, const QuestionSuccess& b) { return a.rate < b.rate; });
  // The map hands the answers over by question and then by label, and the stable sort keeps that
  // order among equal counts, so the same class always gives the same table. The list is shortened
  // only after sorting, or frequent answers to late questions could be lost.
  for (auto& [key, w] : wrong) summary.wrong.push_back(std::move(w));
  std::stable_sort(summary.wrong.begin(), summary.wrong.end(),
                   [](const WrongAnswer& a, const WrongAnswer& b) { return a.pupils > b.pupils; });
  if (summary.wrong.size() > wrong_answers_listed) summary.wrong.resize(wrong_answers_listed);
  return summary;
}

// Puts the page together in UTF-8 and converts it once, at the end. The summary must be made from
// the same results, because the charts and the wrong answers look up the test's questions by the
// numbers it holds.
std::string report_html(const ClassResults& results, const ClassSummary& summary,
                        const OutputCharset& charset, const LocalTime& made) {
  const Test& test = results.test;
  int finished = 0;
  for (const PupilResult& pupil : results.pupils) finished += pupil.state == SheetState::complete ? 1 : 0;

  // The page declares the character set that charset.html turns it into on return; the two have to
  // come from the same charset, or a browser would misread the letters.
  std::string html = "<!DOCTYPE html>\n<html lang=\"sk\">\n<head>\n<meta charset=\"" +
                     html_escape(charset.name()) + "\">\n<title>Výsledky: " + shown(test.quiz.title1) +
                     "</title>\n";
  html +=
      "<style>\n"
      "body { font-family: sans-serif; margin: 2em; color: #222; }\n"
      "table { border-collapse: collapse; margin: 1em 0; }\n"
      "th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; white-space: nowrap; }\n"
      ".napisana { white-space: pre; }\n"
      // A name of 255 letters without a blank wraps instead of widening the page.
      "td.meno { white-space: normal; overflow-wrap: anywhere; min-width: 8em; max-width: 20em; }\n"
      "td.cislo { text-align: right; }\n"
      ".spravne { background: #d8f0d8; } .ciastocne { background: #fff3c4; }\n"
      ".nespravne { background: #f6d4d4; } .chyba { background: #eee; }\n"
      ".nesedi { color: #b00; font-weight: bold; }\n"
      "svg text { font-family: sans-serif; font-size: 12px; }\n"
      "#vytvorene { color: #555; }\n"
      // Printers drop backgrounds by default, and with them what the cells'
      // colours say of each answer: these colours are content.
      "* { print-color-adjust: exact; -webkit-print-color-adjust: exact; }\n"
      // On A4 the class table wraps its cells in a smaller type rather than
      // run off the page; a row, a chart, a heading and what it heads stay
      // on one page.
      "@page { size: A4; margin: 12mm; }\n"
      "@media print {\n"
      "  body { margin: 0; font-size: 9pt; }\n"
      "  h1 { font-size: 15pt; } h2 { font-size: 12pt; break-after: avoid; }\n"
      "  table { max-width: 100%; }\n"
      "  th, td { padding: 0.1em 0.2em; white-space: normal; }\n"
      "  #trieda { width: 100%; font-size: ";
  // Completes the font-size left open at the end of the text before; the text after it begins with
  // the closing semicolon and brace. The size applies only to the class table in print.
  html += printed_table_type(test.questions.size());
  html +=
      "; }\n"
      "  td.meno { min-width: 5em; max-width: 12em; }\n"
      "  .napisana { white-space: pre-wrap; overflow-wrap: anywhere; }\n"
      "  thead { display: table-header-group; }\n"
      "  tr, svg { break-inside: avoid; }\n"
      "  svg { max-width: 100%; height: auto; }\n"
      "}\n"
      "</style>\n</head>\n<body>\n";
  html += "<h1>" + shown(test.quiz.title1) + "</h1>\n<p>" + shown(test.quiz.title2) + "</p>\n";
  html += "<p id=\"vytvorene\">" + made_text(made) + "</p>\n";
  // The first number counts everyone in results.pupils, whatever the state of their sheet; only
  // sheets in the state complete count as finished.
  html += "<p>Žiakov v zozname: " + std::to_string(results.pupils.size()) +
          ", test dokončili: " + std::to_string(finished) +
          ". Otázok: " + std::to_string(test.quiz.question_count) +
          ", najviac bodov: " + std::to_string(test.quiz.maximum_total) + ".</p>\n";
  html += "<h2>Trieda</h2>\n" + class_table(results);
  // The legend uses the same CSS classes as the cells, so its colours follow any change to the
  // stylesheet; a class renamed in answer_class has to be renamed here as well.
  html +=
      "<p>V stĺpcoch otázok je odpoveď žiaka a v zátvorke jej body: <span class=\"spravne\">najlepšia "
      "odpoveď</span>, <span class=\"ciastocne\">časť bodov</span>, <span class=\"nespravne\">bez "
      "bodov</span>, "
      "<span class=\"chyba\">bez odpovede</span>. Body sú súčtom bodov za odpovede; "
      "<span class=\"nesedi\">hárok, ktorého súčet nesedí</span>, je vyznačený v stĺpci Stav.</p>\n";
  html += "<h2>Známky</h2>\n<p>Koľko žiakov dostalo ktorú známku (len dokončené testy).</p>\n" +
          marks_chart(summary);
  html += "<h2>Úspešnosť otázok</h2>\n<p>Koľko z bodov otázky žiaci získali, najťažšie otázky prvé.</p>\n" +
          success_chart(results, summary);
  html += "<h2>Najčastejšie nesprávne odpovede</h2>\n" + wrong_table(results, summary);
  html += "</body>\n</html>\n";
  // Whatever goes into the page before this point has to be UTF-8 already, which is why texts from
  // the files pass through shown. Text converted earlier would be converted twice.
  return charset.html(html);
}

}  // namespace quizkit
