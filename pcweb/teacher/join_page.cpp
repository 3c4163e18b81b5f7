/*
 * Builds the join page and the lesson's JSON as strings from values the caller passes in. The
 * addresses come first: quiz_addresses makes them, falling back on the request's host only after
 * showable_host has accepted it, and teacher_join_page then lists them all and puts the first into
 * the QR code. The page and the JSON take the test's state from one function, so both use the same
 * words for it. Nothing is kept between calls.
 */
#include "pcweb/teacher/join_page.h"

#include "pcweb/net/request_text.h"
#include "pcweb/teacher/qr_svg.h"
#include "pcweb/teacher/teacher_pages.h"

namespace pcweb {

namespace {

// Plain ASCII ranges, so the locale has no say; an underscore or a byte of a UTF-8 letter is
// refused.
bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool ipv6_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// What a pupil types: the address without "http://", which a browser adds
// by itself; https is kept, as a browser would not guess it.
std::string typed(std::string_view address) {
  constexpr std::string_view http = "http://";
  return address.substr(0, http.size()) == http ? std::string(address.substr(http.size()))
                                                : std::string(address);
}

const char* test_name(Lesson::Test test) {
  return test == Lesson::Test::open ? "open" : test == Lesson::Test::not_opened ? "not_opened" : "closed";
}

}  // namespace

// Splits the host into name and port and checks the characters of each; it does not parse the
// address, so "1.2.3.4.5" passes.
bool showable_host(std::string_view host) {
  if (host.empty() || host.size() > 255) return false;
  std::string_view name = host;
  std::string_view port;
  if (host.front() == '[') {
    const auto close = host.find(']');
    // The bracket must close at index 3 or later, which means at least two characters inside:
    // "[::]" passes, "[:]" does not.
    if (close == std::string_view::npos || close < 3) return false;
    for (const char c : host.substr(1, close - 1)) {
      if (!ipv6_character(c)) return false;
    }
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    port = rest.empty() ? rest : rest.substr(1);
    // "[::1]" has no port and passes, "[::1]:8852" gives "8852", and "[::1]:" is refused for a
    // colon with nothing after it.
    if (!rest.empty() && port.empty()) return false;
  } else {
    // The first colon ends the name. An IPv6 address without brackets fails either way: "::1" has
    // an empty name, and "fe80::1" leaves a colon in the port, which is no digit.
    const auto colon = host.find(':');
    name = host.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (name.empty()) return false;
    for (const char c : name) {
      if (!name_character(c)) return false;
    }
  }
  // Length and digits only: 99999 passes although no such port exists. An absent port is empty and
  // passes both checks.
  if (port.size() > 5) return false;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<std::string> quiz_addresses(const std::vector<std::string>& pupil_addresses,
                                        std::string_view host, bool secure, std::string_view fallback_host) {
  std::vector<std::string> addresses;
  addresses.reserve(pupil_addresses.size() + 1);
  for (const std::string& a : pupil_addresses) addresses.push_back(a + (a.ends_with('/') ? "quiz" : "/quiz"));
  // The list returned is therefore never empty, and the request's host is not used when the
  // machine's own addresses are known.
  if (addresses.empty()) {
    addresses.push_back(std::string(secure ? "https://" : "http://") +
                        std::string(showable_host(host) ? host : fallback_host) + "/quiz");
  }
  return addresses;
}

int pupils_connected(const Roster& roster) {
  int count = 0;
  for (const SessionRow& row : roster.rows()) {
    if (row.state == SessionRow::State::running && row.program == "quiz") ++count;
  }
  return count;
}

std::string_view test_state_text(Lesson::Test test) {
  switch (test) {
    case Lesson::Test::not_opened: return "Test ešte nie je otvorený.";
    case Lesson::Test::open: return "Test je otvorený.";
    case Lesson::Test::closed: return "Test je uzavretý.";
  }
  // Reached only by a value that none of the cases names.
  return "";
}

// Nothing here needs JSON escaping: the values are fixed words, booleans and a number.
std::string lesson_json(const Lesson& lesson, int pupils) {
  return std::string("{\"test\":\"") + test_name(lesson.test) +
         "\",\"retakes\":" + (lesson.retakes ? "true" : "false") +
         ",\"pupils_see_results\":" + (lesson.pupils_see_results ? "true" : "false") +
         ",\"pupils\":" + std::to_string(pupils) + "}";
}

std::string teacher_join_page(const std::vector<std::string>& addresses,
                              const std::optional<std::string>& code, const Lesson& lesson, int pupils) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"sk\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<link rel=\"stylesheet\" href=\"/ucitel/ucitel-join.css\">\n"
      "<script src=\"/ucitel/ucitel-join.js\" defer></script>\n"
      "<title>Pripojte sa k testu</title>\n</head>\n<body class=\"join\">\n<main>\n<section "
      "id=\"join-where\">\n"
      "<p class=\"join-label\">Otvorte v prehliadači</p>\n<ul id=\"join-addresses\">\n";
  for (const std::string& a : addresses) page += "<li>" + html_escape(typed(a)) + "</li>\n";
  page += "</ul>\n";
  if (code) {
    page += "<p class=\"join-label\">Kód triedy</p>\n<p id=\"join-code\">" + html_escape(*code) + "</p>\n";
  } else {
    page += "<p class=\"join-label\" id=\"join-no-code\">Kód triedy netreba.</p>\n";
  }
  page += "</section>\n";
  // One QR code, of the first address: it must be large to be read from
  // the back of the room. The others are typed. It carries the class code
  // (which is on the screen anyway): a phone that reads it is in the quiz.
  const std::string qr_text =
      addresses.empty() ? "" : addresses.front() + (code ? "?code=" + query_escape(*code) : "");
  // Without an address, or when qr_svg returns nothing (a text too long, for one), the figure is
  // left out and the typed addresses still serve. A non-empty qr_text also means that
  // addresses.front() below exists.
  if (const auto svg = qr_text.empty() ? std::nullopt : qr_svg(qr_text)) {
    page += "<figure id=\"join-qr\" aria-label=\"QR kód adresy " + html_escape(typed(addresses.front())) +
            "\">\n" + *svg + "\n</figure>\n";
  }
  // data-test carries the same word as "test" in lesson_json, while the sentence beside it is for
  // people.
  page += "</main>\n<footer>\n<p id=\"join-pupils\">Pripojení žiaci: <strong id=\"join-count\">" +
          std::to_string(pupils) + "</strong></p>\n<p id=\"join-test\" data-test=\"" +
          test_name(lesson.test) + "\">" + std::string(test_state_text(lesson.test)) +
          "</p>\n</footer>\n</body>\n</html>\n";
  return page;
}

}  // namespace pcweb
