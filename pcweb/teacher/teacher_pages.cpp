// The teacher's pages.
#include "pcweb/teacher/teacher_pages.h"

namespace pcweb {

namespace {

const char* const kHead =
    "<!DOCTYPE html>\n<html lang=\"sk\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

}  // namespace

const char* const kTeacherWrongCode = "Nesprávny kód učiteľa.";
const char* const kTeacherTooMany = "Príliš veľa nesprávnych pokusov. Skúste to znova o niekoľko minút.";
const char* const kTeacherNotLogged = "Stránka učiteľa: najprv sa prihláste na /ucitel.\n";
const char* const kTestNotReadyText =
    "Test ešte nie je pripravený: učiteľ ho do triedy nenahral. Skúste to znova o chvíľu.\n";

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

std::string teacher_desk_page(const TestCheck& check, const std::vector<std::string>& addresses) {
  std::string page =
      std::string(kHead) + "<link rel=\"stylesheet\" href=\"/xterm.css\">\n" +
      "<link rel=\"stylesheet\" href=\"/ucitel/ucitel.css\">\n" +
      "<script src=\"/xterm.js\"></script>\n<script src=\"/ucitel/ucitel.js\" defer></script>\n" +
      "<title>Stránka učiteľa</title>\n</head>\n<body class=\"teacher\">\n<header>\n" +
      "<h1>Stránka učiteľa</h1>\n<form method=\"post\" action=\"/ucitel/logout\">" +
      "<button type=\"submit\" id=\"logout\">Odhlásiť</button></form>\n</header>\n";
  const char* verdict = !check.readable ? "bad" : check.problems ? "warn" : "ok";
  const char* heading = !check.readable  ? "Test sa nedá použiť"
                        : check.problems ? "Test má chyby"
                                         : "Test je v poriadku";
  page += std::string("<section id=\"check\" class=\"") + verdict + "\">\n<h2>" + heading +
          "</h2>\n<pre id=\"check-text\">" + html_escape(check.text) + "</pre>\n</section>\n";
  page += "<section id=\"addresses\">\n<h2>Adresy pre žiakov</h2>\n";
  if (addresses.empty()) {
    page += "<p>Server počúva iba na jednej adrese: tú, ktorou ste sem prišli.</p>\n";
  } else {
    page += "<ul>\n";
    for (const std::string& a : addresses) page += "<li><code>" + html_escape(a) + "</code></li>\n";
    page += "</ul>\n";
  }
  page +=
      "</section>\n<section id=\"class\">\n<h2>Trieda</h2>\n<p id=\"live-status\" role=\"status\"></p>\n"
      "<table id=\"sessions\"><thead><tr><th>#</th><th>Program</th><th>Adresa</th><th>Stav</th>"
      "<th>Začiatok</th><th>Posledný kláves</th><th>Žiak</th><th>Odpovede</th><th></th></tr></thead>"
      "<tbody></tbody></table>\n"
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
      "<th>Stav</th></tr></thead><tbody></tbody></table>\n</section>\n</body>\n</html>\n";
  return page;
}

std::string test_not_ready_page(std::string_view title) {
  return std::string(kHead) + "<link rel=\"stylesheet\" href=\"/pcweb.css\">\n<title>" + html_escape(title) +
         "</title>\n</head>\n<body class=\"list\">\n<header><a href=\"/\">Programy PC</a> / " +
         html_escape(title) + "</header>\n<p id=\"message\" role=\"status\">" +
         html_escape(kTestNotReadyText) + "</p>\n</body>\n</html>\n";
}

}  // namespace pcweb
