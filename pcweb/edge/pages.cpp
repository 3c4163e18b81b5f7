// pcweb's pages and refusal texts.
#include "pcweb/edge/pages.h"

namespace pcweb {

namespace {

// Builds the HTML of the program list and of one program's terminal page as strings, and holds the
// fixed Slovak texts for refusals. Both page functions start from the shared head below and share
// no state that changes, so calls may come in any order. The head is left open: each function adds
// its own title and must close it. The charset stands before any Slovak letter, and the
// stylesheet's path starts at the root.
const char* const kHead =
    "<!DOCTYPE html>\n<html lang=\"sk\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<link rel=\"stylesheet\" href=\"/pcweb.css\">\n";

}  // namespace

// These constants have external linkage only because pages.h, included above, declares them
// extern; a const at namespace scope is otherwise private to its file.
const char* const kWrongCodeText = "Nesprávny kód triedy.\n";
const char* const kForbiddenText = "Prístup zamietnutý.\n";
// The wait is fixed wording, not computed, so it has to be kept in step with the real limit by
// hand, as in kTooManyStartsText.
const char* const kTooManyText = "Príliš veľa nesprávnych pokusov. Skúste to znova o niekoľko minút.\n";
const char* const kServerFullText =
    "Server je plný: beží už najviac programov naraz. Skúste to znova o chvíľu.\n";
const char* const kAddressFullText =
    "Z tohto počítača beží už najviac programov naraz. Zatvorte iný program a skúste to znova.\n";
const char* const kTestDoneText = "Test ste už odovzdali. Ďalší pokus môže povoliť učiteľ.\n";
const char* const kTestNotOpenText =
    "Test ešte nie je otvorený. Počkajte, kým ho učiteľ otvorí, a potom obnovte stránku.\n";
const char* const kTestClosedText = "Test je už uzavretý. Nový test sa teraz začať nedá.\n";
const char* const kTooManyStartsText =
    "Z tohto počítača sa test spúšťa príliš často. Skúste to znova o minútu.\n";
const char* const kGoneText = "Program sa už nedá obnoviť: skončil alebo čakal príliš dlho.\n";
const char* const kNotFoundText = "Stránka neexistuje.\n";
const char* const kBadRequestText = "Chybná požiadavka.\n";
const char* const kMethodText = "Táto požiadavka nie je dovolená.\n";
const char* const kUpgradeText = "Toto je adresa spojenia s programom (WebSocket).\n";
// A constant can't know the host the browser used, so it asks for a new start to the same address
// instead of giving a link.
const char* const kUseHttpsText =
    "Tento server prijíma len šifrované spojenie: otvorte tú istú adresu so začiatkom https://\n";

std::string list_page() {
  std::string page = std::string(kHead) + "<title>Programy PC</title>\n</head>\n<body class=\"list\">\n" +
                     "<h1>Programy PC</h1>\n<p>Vyberte program:</p>\n<ul>\n";
  for (const Program& p : programs()) {
    // The name is both the link's path and the code shown: a program named abc links to /abc.
    page += "<li><a href=\"/" + std::string(p.name) + "\">" + std::string(p.title) + "</a> <code>" +
            std::string(p.name) + "</code></li>\n";
  }
  page += "</ul>\n</body>\n</html>\n";
  return page;
}

// Settings reach the page's script as data attributes of the body: 80 columns and 25 rows with a
// code required give data-cols="80", data-rows="25", data-code="1". The code form, end notice and
// keys start hidden.
std::string program_page(const Program& program, bool code_required) {
  const std::string name(program.name);
  // Starting from a std::string makes each + join text, as two bare literals can't be added. Only
  // pcweb.js is deferred: it runs once the page is parsed and both terminal scripts have loaded.
  return std::string(kHead) + "<link rel=\"stylesheet\" href=\"/xterm.css\">\n" +
         "<script src=\"/xterm.js\"></script>\n<script src=\"/addon-webgl.js\"></script>\n" +
         "<script src=\"/pcweb.js\" defer></script>\n" + "<title>" + std::string(program.title) +
         "</title>\n</head>\n" + "<body class=\"program\" data-program=\"" + name + "\" data-cols=\"" +
         std::to_string(program.cols) + "\" data-rows=\"" + std::to_string(program.rows) + "\" data-code=\"" +
         (code_required ? "1" : "0") + "\">\n" + "<header><a href=\"/\">Programy PC</a> / " +
         std::string(program.title) + "</header>\n" +
         "<form id=\"code-form\" hidden>\n<label for=\"code\">Kód triedy, ktorý vám dal učiteľ:</label>\n" +
         "<input id=\"code\" name=\"code\" autocomplete=\"off\" inputmode=\"numeric\" required>\n" +
         "<button type=\"submit\">Začať</button>\n</form>\n" + "<p id=\"message\" role=\"status\"></p>\n" +
         // The screen, and over it why the session ended.
         "<main id=\"screen\">\n<div id=\"terminal\"></div>\n" +
         "<div id=\"end\" role=\"alert\" hidden>\n<p id=\"end-text\"></p>\n"
         "<button id=\"again\" type=\"button\">Spustiť znova</button>\n</div>\n</main>\n" +
         // Keys an on-screen keyboard lacks, for touch screens.
         "<div id=\"keys\" hidden>\n<button type=\"button\" data-key=\"esc\">Esc</button>\n"
         "<button type=\"button\" data-key=\"left\" aria-label=\"Vľavo\">←</button>\n"
         "<button type=\"button\" data-key=\"up\" aria-label=\"Hore\">↑</button>\n"
         "<button type=\"button\" data-key=\"down\" aria-label=\"Dole\">↓</button>\n"
         "<button type=\"button\" data-key=\"right\" aria-label=\"Vpravo\">→</button>\n"
         "<button type=\"button\" data-key=\"enter\">Enter</button>\n"
         "<button type=\"button\" data-key=\"backspace\" aria-label=\"Backspace\">⌫</button>\n</div>\n"
         "</body>\n</html>\n";
}

}  // namespace pcweb
