// The teacher's pages.
#include "pcweb/teacher/teacher_pages.h"

namespace pcweb {

namespace {

// Builds the teacher's HTML pages as strings, with Slovak text for the reader. Each page starts
// from one shared opening that leaves the head element open, and adds its own stylesheets and
// title before closing it. The desk page is put together from top to bottom out of the test's
// check, the pupils' addresses and the earlier lessons; its tables and switches are sent empty,
// for ucitel.js to fill by their ids. An id changed here must therefore change in the script too.
// Nothing is kept between calls.
const char* const kHead =
    "<!DOCTYPE html>\n<html lang=\"sk\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

// A new test into the class, and a new lesson with the earlier ones'
// results (ucitel.js sends the file and the request, and shows the answer).
std::string test_upload_block() {
  // Goes inside the desk page's check section, so it opens and closes only its own paragraph. The
  // accept list merely filters the browser's file picker, and the 1 MiB is wording that has to
  // agree with kTestTooBigText and with the limit the server applies.
  return "<p id=\"test-upload\"><label for=\"test-file\">Nahrať iný test (kvizuj.cfg v UTF-8 alebo CP852, "
         "najviac 1 MiB):</label> <input type=\"file\" id=\"test-file\" accept=\".cfg,.txt,text/plain\">\n"
         "<span id=\"test-status\" role=\"status\"></span></p>\n";
}

std::string lessons_section(const LessonList& lessons) {
  std::string html =
      "<section id=\"lessons\">\n<h2>Hodiny</h2>\n<p><button type=\"button\" id=\"new-lesson\">Nová "
      "hodina</button> <span id=\"lesson-status\" role=\"status\"></span></p>\n"
      "<p>Zoznam žiakov a ich hárky sa presunú do priečinka hodiny; test zostane a žiaci sa číslujú znova od "
      "1.</p>\n";
  // The early return has to close the section itself, since the closing tag at the end of the
  // function is not reached.
  if (lessons.names.empty()) return html + "<p>Predchádzajúce hodiny: zatiaľ žiadne.</p>\n</section>\n";
  html += "<ul id=\"lesson-list\">\n";
  for (const std::string& name : lessons.names) {
    // The four links differ only in the file name after this base; the server splits the same path
    // into the lesson's name and the file.
    const std::string base = "/ucitel/lessons/" + name + "/";
    // data-name carries the name as the server knows it, while the visible text is the title made
    // from it.
    html += "<li data-name=\"" + html_escape(name) + "\">" + html_escape(lesson_title(name)) +
            ": <a href=\"" + base + "results.csv\" download>výsledky.csv</a> · <a href=\"" + base +
            "results.xlsx\" download>výsledky.xlsx</a> · <a href=\"" + base +
            "results.json\" download>výsledky.json</a> · <a href=\"" + base +
            "report.html\" target=\"_blank\" rel=\"noopener\">správa s grafmi</a></li>\n";
  }
  html += "</ul>\n";
  // more counts the lessons left out of names, so a class with a long history still gets a short
  // list and the teacher learns that the rest exist.
  if (lessons.more > 0) {
    html += "<p>Starších hodín: " + std::to_string(lessons.more) +
            " (tu sa neukazujú; ich priečinky sú v priečinku triedy).</p>\n";
  }
  return html + "</section>\n";
}

}  // namespace

const char* const kTeacherWrongCode = "Nesprávny kód učiteľa.";
const char* const kTeacherTooMany = "Príliš veľa nesprávnych pokusov. Skúste to znova o niekoľko minút.";
const char* const kTeacherNotLogged = "Stránka učiteľa: najprv sa prihláste na /ucitel.\n";
const char* const kTestTooBigText = "Súbor je priveľký: test môže mať najviac 1 MiB.\n";
// Also shown inside a paragraph by test_not_ready_page, where HTML treats the final newline as
// plain space.
const char* const kTestNotReadyText =
    "Test ešte nie je pripravený: učiteľ ho do triedy nenahral. Skúste to znova o chvíľu.\n";

// A plain form post, so logging in needs no script. The field's name, "code", is what the login
// request carries. An empty message leaves the status paragraph empty; any other is escaped before
// it goes in.
std::string teacher_login_page(std::string_view message) {
  return std::string(kHead) + "<link rel=\"stylesheet\" href=\"/pcweb.css\">\n" +
         "<title>Stránka učiteľa</title>\n</head>\n<body class=\"list\">\n<h1>Stránka učiteľa</h1>\n" +
         "<form id=\"login\" method=\"post\" action=\"/ucitel/login\">\n" +
         "<label for=\"code\">Kód učiteľa:</label>\n" +
         "<input id=\"code\" name=\"code\" type=\"password\" autocomplete=\"current-password\" required "
         "autofocus>\n" +
         "<button type=\"submit\">Prihlásiť</button>\n</form>\n<p id=\"message\" role=\"status\">" +
         html_escape(message) + "</p>\n</body>\n</html>\n";
}

// The pieces are appended in the order they appear on the page, and some sections are closed by
// the append that follows, so moving one piece means checking the tags around it. ucitel.js is
// deferred and thus runs after the whole page is parsed and after xterm.js, which is loaded
// without defer.
std::string teacher_desk_page(const TestCheck& check, const std::vector<std::string>& addresses,
                              const LessonList& lessons) {
  std::string page =
      std::string(kHead) + "<link rel=\"stylesheet\" href=\"/xterm.css\">\n" +
      "<link rel=\"stylesheet\" href=\"/ucitel/ucitel.css\">\n" +
      "<script src=\"/xterm.js\"></script>\n<script src=\"/ucitel/ucitel.js\" defer></script>\n" +
      "<title>Stránka učiteľa</title>\n</head>\n<body class=\"teacher\">\n<header>\n" +
      "<h1>Stránka učiteľa</h1>\n<form method=\"post\" action=\"/ucitel/logout\">" +
      "<button type=\"submit\" id=\"logout\">Odhlásiť</button></form>\n</header>\n";
  // Being unreadable outweighs problems: a file that can't be read is "bad" whatever problems
  // holds, a readable one with problems is "warn", and only a readable one without them is "ok".
  // The word becomes the section's class.
  const char* verdict = !check.readable ? "bad" : check.problems ? "warn" : "ok";
  // Tests the same conditions in the same order as verdict, so that the colour class and the
  // heading can't disagree.
  const char* heading = !check.readable  ? "Test sa nedá použiť"
                        : check.problems ? "Test má chyby"
                                         : "Test je v poriadku";
  // The check's text is escaped because it may contain characters that mean something in HTML, and
  // sits in a pre element so that its line breaks survive.
  page += std::string("<section id=\"check\" class=\"") + verdict + "\">\n<h2>" + heading +
          "</h2>\n<pre id=\"check-text\">" + html_escape(check.text) + "</pre>\n" + test_upload_block() +
          "</section>\n";
  // This section stays open through both branches below; its closing tag begins the next append.
  page += "<section id=\"addresses\">\n<h2>Adresy pre žiakov</h2>\n";
  // With no address to list, a sentence takes the list's place and points the teacher to the
  // address already in use.
  if (addresses.empty()) {
    page += "<p>Server počúva iba na jednej adrese: tú, ktorou ste sem prišli.</p>\n";
  } else {
    page += "<ul>\n";
    for (const std::string& a : addresses) page += "<li><code>" + html_escape(a) + "</code></li>\n";
    page += "</ul>\n";
  }
  // The lesson's switches, filled and kept current by ucitel.js from the
  // class list's "lesson".
  page +=
      "</section>\n<section id=\"lesson\">\n<h2>Test</h2>\n<p id=\"lesson-test\" role=\"status\"></p>\n"
      "<p><button type=\"button\" id=\"test-open\">Otvoriť test</button> "
      "<button type=\"button\" id=\"test-close\">Uzavrieť test</button></p>\n"
      "<p><label title=\"Žiak môže test písať znova v tom istom prehliadači\"><input type=\"checkbox\" "
      "id=\"retakes\"> Opakovanie povolené</label></p>\n"
      "<p><label title=\"Ponuka 2 v teste ukáže žiakom ich výsledky\"><input type=\"checkbox\" "
      "id=\"pupils-see-results\"> Žiaci vidia výsledky</label></p>\n"
      "<p><a id=\"join-link\" href=\"/ucitel/join\" target=\"_blank\" rel=\"noopener\" "
      "title=\"Adresa, kód triedy a QR kód pre projektor\">Obrazovka pre projektor</a></p>\n";
  // Shared by the running and the ended pupils' tables, which keeps their eight columns alike. The
  // last heading is blank. A column added here has to be matched by the rows ucitel.js puts into
  // both tables.
  const std::string pupils_head =
      "<thead><tr><th>Č.</th><th>Žiak</th><th>Stav</th><th>Odpovede</th><th>Body</th><th>Známka</th>"
      "<th>Posledný kláves</th><th></th></tr></thead>";
  page +=
      "</section>\n<section id=\"class\">\n<h2>Trieda</h2>\n"
      // The class at a glance (ucitel.js): the counts, the pupils still at
      // the test, the ended ones folded away, then the other programs.
      "<p id=\"counts\" role=\"status\"></p>\n<p id=\"live-status\" role=\"status\"></p>\n"
      "<table id=\"sessions\" class=\"pupils\">" +
      pupils_head +
      "<tbody></tbody></table>\n"
      "<details id=\"ended\" hidden><summary>Ukončené a nedokončené: <span id=\"ended-count\">0</span>"
      "</summary>\n<table id=\"ended-sessions\" class=\"pupils\">" +
      pupils_head +
      "<tbody></tbody></table>\n</details>\n"
      "<div id=\"other-programs\" hidden>\n<h3>Iné programy</h3>\n<table id=\"programs\"><thead><tr>"
      "<th>Program</th><th>Adresa</th><th>Stav</th><th>Začiatok</th><th>Posledný kláves</th><th></th></tr>"
      "</thead><tbody></tbody></table>\n</div>\n"
      "<button type=\"button\" id=\"end-lesson\">Ukončiť hodinu</button>\n</section>\n"
      "<section id=\"watch\" hidden>\n<div class=\"bar\"><h2 id=\"watch-title\"></h2>"
      "<button type=\"button\" id=\"watch-close\">Zavrieť</button></div>\n<pre "
      "id=\"screen\"></pre>\n</section>\n"
      "<section id=\"results\">\n<h2>Výsledky</h2>\n<p>"
      "<a href=\"/ucitel/results.csv\" download>výsledky.csv</a> · "
      "<a href=\"/ucitel/results.xlsx\" download>výsledky.xlsx</a> · "
      "<a href=\"/ucitel/results.json\" download>výsledky.json</a> · "
      "<a href=\"/ucitel/report.html\" target=\"_blank\" rel=\"noopener\">správa s grafmi</a></p>\n"
      "<p id=\"results-status\" role=\"status\"></p>\n"
      "<table id=\"results-table\"><thead><tr><th>Číslo</th><th>Meno</th><th>Body</th><th>Známka</th>"
      "<th>Stav</th></tr></thead><tbody></tbody></table>\n</section>\n";
  // Comes after the current results and closes its own section, so only body and html remain to be
  // closed.
  page += lessons_section(lessons);
  page += "</body>\n</html>\n";
  return page;
}

// The title is used twice, in the head and in the path line at the top, and is escaped both times.
// The page has no script, so it doesn't change by itself when a test arrives: the pupil has to
// load it again.
std::string test_not_ready_page(std::string_view title) {
  return std::string(kHead) + "<link rel=\"stylesheet\" href=\"/pcweb.css\">\n<title>" + html_escape(title) +
         "</title>\n</head>\n<body class=\"list\">\n<header><a href=\"/\">Programy PC</a> / " +
         html_escape(title) + "</header>\n<p id=\"message\" role=\"status\">" +
         html_escape(kTestNotReadyText) + "</p>\n</body>\n</html>\n";
}

}  // namespace pcweb
