// The join screen's pieces: the QR code read back by zbarimg, the Host
// headers the page may show, and the addresses it shows.
#include "pcweb/teacher/join_page.h"

#include <gtest/gtest.h>

#include "pcweb/net/request_text.h"
#include "pcweb/teacher/qr_svg.h"
#include "pcweb/tests/qr_reader.h"
#include "testing/files.h"

namespace pcweb {
namespace {

// Checks the join screen from its pieces up to the page. Codes drawn by qr_svg are decoded again
// and compared with their text, with a temporary directory for the reader that is removed at the
// end. showable_host decides which Host headers may appear, quiz_addresses picks the addresses,
// and teacher_join_page puts them into HTML with the class code and the lesson's state.
TEST(QrSvg, ReadsBackAsTheText) {
  const auto dir = pty_test::make_temp_dir("pcweb_qr");
  const std::string texts[] = {
      "http://127.0.0.1:8852/quiz",
      "https://[fd12:3456:789a::1]:8443/quiz",
      "http://ucebna-3.gymnazium.example.sk:8852/quiz",
      "http://10.0.0.5:8852/quiz?" + std::string(400, 'x'),
  };
  for (const std::string& text : texts) {
    const auto svg = qr_svg(text);
    ASSERT_TRUE(svg) << text;
    EXPECT_EQ(svg->find("<svg "), 0U);
    EXPECT_EQ(pcweb_test::read_qr_svg(*svg, dir), text);
    // The quiet zone: no dark run starts within four modules of the edge.
    EXPECT_EQ(svg->find("M3 "), std::string::npos);
    // The zone takes columns and rows 0 to 3, so a run starting at 3 would be the first inside it.
    EXPECT_EQ(svg->find(" 3h"), std::string::npos);
  }
  std::filesystem::remove_all(dir);
}

TEST(QrSvg, TextsItDoesNotEncode) {
  EXPECT_FALSE(qr_svg(""));
  // The length is given because a string made from the bare literal would end at the zero byte.
  EXPECT_FALSE(qr_svg(std::string("http://a\0b", 10)));
  // kMaxQrText itself still fits; one character more does not.
  EXPECT_FALSE(qr_svg(std::string(kMaxQrText + 1, 'a')));
  EXPECT_TRUE(qr_svg(std::string(kMaxQrText, 'a')));
}

// A port, when there is a colon for it, needs digits, and six are too many. Brackets must be
// closed and hold an IPv6 address, with nothing but a port after them.
TEST(JoinPage, HostHeadersItShows) {
  const struct {
    const char* host;
    bool shown;
  } cases[] = {
      {"127.0.0.1:8852", true},
      {"ucebna.example.sk", true},
      {"ucebna.example.sk:443", true},
      {"[::1]:8852", true},
      {"[fd00::5]", true},
      {"", false},
      {":8852", false},
      {"host:", false},
      {"host:123456", false},
      {"host:80a", false},
      {"[::1", false},
      {"[]:80", false},
      {"[::1]x", false},
      {"[::g]:80", false},
      {"a\"><script>b", false},
      {"a b", false},
      {"pcweb@evil", false},
      {"host/quiz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(showable_host(c.host), c.shown) << c.host;
  EXPECT_TRUE(showable_host(std::string(255, 'a')));
  EXPECT_FALSE(showable_host(std::string(256, 'a')));
}

// The machine's own addresses come first, and the Host header is used only when there are none. A
// Host that cannot be shown gives way to the last argument, the listening address.
TEST(JoinPage, TheQuizsAddresses) {
  const struct {
    std::vector<std::string> machine;
    const char* host;
    bool secure;
    std::vector<std::string> shown;
  } cases[] = {
      {{"http://10.0.0.5:8852/", "http://[fd00::5]:8852/"},
       "127.0.0.1:8852",
       false,
       {"http://10.0.0.5:8852/quiz", "http://[fd00::5]:8852/quiz"}},
      {{}, "ucebna.example.sk:8852", false, {"http://ucebna.example.sk:8852/quiz"}},
      {{}, "ucebna.example.sk", true, {"https://ucebna.example.sk/quiz"}},
      {{}, "a<b", false, {"http://192.0.2.1:8852/quiz"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quiz_addresses(c.machine, c.host, c.secure, "192.0.2.1:8852"), c.shown) << c.host;
  }
}

TEST(JoinPage, ThePageEscapesWhatItShows) {
  const Lesson lesson{Lesson::Test::not_opened, false, false};
  const std::string page = teacher_join_page({"http://10.0.0.5:8852/quiz"}, "<b>&", lesson, 3);
  EXPECT_NE(page.find("<li>10.0.0.5:8852/quiz</li>"), std::string::npos) << "typed without http://";
  EXPECT_NE(page.find("&lt;b&gt;&amp;"), std::string::npos);
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
  EXPECT_NE(page.find("<strong id=\"join-count\">3</strong>"), std::string::npos);
  EXPECT_NE(page.find("Test ešte nie je otvorený."), std::string::npos);
  // Without a class code the page says that none is needed.
  EXPECT_NE(teacher_join_page({"http://a/quiz"}, std::nullopt, lesson, 0).find("Kód triedy netreba."),
            std::string::npos);
}

TEST(JoinPage, AClassCodeInTheAddressIsEscaped) {
  EXPECT_EQ(query_escape("1234"), "1234");
  EXPECT_EQ(query_escape("a-b._~"), "a-b._~");
  EXPECT_EQ(query_escape("a b&c=d#e"), "a%20b%26c%3Dd%23e");
  // Each byte of the UTF-8 text is escaped by itself: Ž is the two bytes C5 BD.
  EXPECT_EQ(query_escape("Žiak"), "%C5%BDiak");
}

}  // namespace
}  // namespace pcweb
