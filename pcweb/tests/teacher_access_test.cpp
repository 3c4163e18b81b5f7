// The teacher's logins and how a request shows one.
#include "pcweb/teacher/teacher_access.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "pcweb/edge/addresses.h"
#include "pcweb/teacher/teacher_pages.h"

namespace pcweb {
namespace {

// A path belongs to the teacher only if it is the prefix itself or goes on after a slash: /ucitelx
// merely starts with the same letters and is the pupils' side. Case counts too.
TEST(TeacherAccess, TheTeachersPathsAndNoOthers) {
  const struct {
    const char* path;
    bool teacher;
  } cases[] = {{"/ucitel", true},         {"/ucitel/results.csv", true},
               {"/ws/ucitel/live", true}, {"/ucitelx", false},
               {"/ws/ucitelx", false},    {"/quiz", false},
               {"/ws/quiz", false},       {"/", false},
               {"/UCITEL", false}};
  for (const auto& c : cases) EXPECT_EQ(is_teacher_path(c.path), c.teacher) << c.path;
}

TEST(TeacherAccess, LoginsAreRandomBoundedAndEndOnLogout) {
  TeacherLogins logins;
  std::set<std::string> tokens;
  const std::string first = logins.add();
  EXPECT_EQ(first.size(), 64u);
  EXPECT_TRUE(logins.valid(first));
  // The whole token has to match; a beginning of it, or nothing at all, is no login.
  EXPECT_FALSE(logins.valid(first.substr(0, 63)));
  EXPECT_FALSE(logins.valid(""));
  tokens.insert(first);
  // Starts at 1 because the first login is already in, so the loop ends with exactly kMaxLogins of
  // them.
  for (std::size_t i = 1; i < TeacherLogins::kMaxLogins; ++i) tokens.insert(logins.add());
  EXPECT_EQ(tokens.size(), TeacherLogins::kMaxLogins) << "no token twice";
  // Reaching the bound drops nobody; only the next add pushes the oldest out.
  EXPECT_TRUE(logins.valid(first));
  const std::string newest = logins.add();
  EXPECT_EQ(logins.size(), TeacherLogins::kMaxLogins);
  EXPECT_FALSE(logins.valid(first)) << "the oldest login made room";
  logins.remove(newest);
  EXPECT_FALSE(logins.valid(newest));
}

// What was opened with a login is told when it ends: logged out, or
// pushed out by the login past kMaxLogins.
TEST(TeacherAccess, EachLoginsEndIsToldByItsId) {
  // Declared before the logins, since their callback holds a reference to it and must not outlive
  // it.
  std::vector<TeacherLogins::Id> ended;
  TeacherLogins logins([&](TeacherLogins::Id id) { ended.push_back(id); });
  const std::string first = logins.add();
  const std::string second = logins.add();
  // The ids are read while both logins are alive, because a removed token can no longer be looked
  // up.
  const auto first_id = logins.find(first), second_id = logins.find(second);
  ASSERT_TRUE(first_id && second_id);
  EXPECT_NE(*first_id, *second_id);
  EXPECT_FALSE(logins.find(std::string(64, '0')));
  logins.remove(second);
  EXPECT_EQ(ended, std::vector<TeacherLogins::Id>{*second_id});
  logins.remove(second);
  EXPECT_EQ(ended.size(), 1U) << "a login ends once";
  // With second gone, one login is left, so kMaxLogins - 1 more just fill the room and no end is
  // told yet.
  for (std::size_t i = 1; i < TeacherLogins::kMaxLogins; ++i) logins.add();
  EXPECT_EQ(ended.size(), 1U);
  const std::string newest = logins.add();
  EXPECT_EQ(ended, (std::vector<TeacherLogins::Id>{*second_id, *first_id})) << "the oldest made room";
  // Ids keep growing instead of filling gaps, so something opened with an ended login can never be
  // taken for a later one's.
  EXPECT_GT(*logins.find(newest), *second_id) << "an id is never used again";
}

TEST(TeacherAccess, TheCookieAndTheBearerAreFoundInTheirHeaders) {
  const struct {
    // A request may carry more than one Cookie header, so the cookie has to be found in any of
    // them and anywhere within one.
    std::vector<std::string_view> headers;
    std::optional<std::string> token;
  } cookies[] = {
      {{"pcweb_ucitel=abc"}, "abc"},         {{"a=1; pcweb_ucitel=abc; b=2"}, "abc"},
      {{"a=1", "pcweb_ucitel=xyz"}, "xyz"},  {{"xpcweb_ucitel=abc"}, std::nullopt},
      {{"pcweb_ucitelx=abc"}, std::nullopt}, {{}, std::nullopt},
  };
  // The name must match in full: a longer name that ends or begins with pcweb_ucitel is a
  // different cookie.
  for (const auto& c : cookies) EXPECT_EQ(cookie_token(c.headers), c.token);
  EXPECT_EQ(bearer_code("Bearer abcd"), "abcd");
  // The scheme's case and spare spaces around the code do not matter; another scheme, or no code
  // after it, gives none.
  EXPECT_EQ(bearer_code("bearer  abcd "), "abcd");
  EXPECT_EQ(bearer_code("Basic YWJjZA=="), std::nullopt);
  EXPECT_EQ(bearer_code("Bearer"), std::nullopt);
}

TEST(TeacherAccess, CookiesAreHttpOnlyStrictAndSecureOverTls) {
  // A cookie has one Path, and the pages and the sockets live under different ones, so the same
  // token is set twice. A single cookie for / would also go along with requests for the pupils'
  // pages.
  const auto plain = login_cookies("t0k", false);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0], "pcweb_ucitel=t0k; Path=/ucitel; HttpOnly; SameSite=Strict");
  EXPECT_EQ(plain[1], "pcweb_ucitel=t0k; Path=/ws/ucitel; HttpOnly; SameSite=Strict");
  EXPECT_EQ(login_cookies("t0k", true)[0],
            "pcweb_ucitel=t0k; Path=/ucitel; HttpOnly; SameSite=Strict; Secure");
  // A browser replaces a cookie only when the name and path are the same, so the logout repeats
  // the path and lets the cookie expire at once.
  EXPECT_EQ(logout_cookies(false)[0], "pcweb_ucitel=; Path=/ucitel; HttpOnly; SameSite=Strict; Max-Age=0");
}

TEST(TeacherAccess, PagesEscapeWhatTheyShow) {
  EXPECT_EQ(html_escape("<b a='1'>&\""), "&lt;b a=&#39;1&#39;&gt;&amp;&quot;");
  TestCheck check;
  // The check's text can quote the test file, which is why it is treated as text and never as
  // markup.
  check.text = "<script>x</script>";
  const std::string page = teacher_desk_page(check, {"http://10.0.0.5:8852/"}, {});
  EXPECT_EQ(page.find("<script>x"), std::string::npos);
  EXPECT_NE(page.find("http://10.0.0.5:8852/"), std::string::npos);
}

TEST(TeacherAccess, AddressesOnlyForAWildcard) {
  EXPECT_TRUE(is_wildcard_address("0.0.0.0"));
  EXPECT_TRUE(is_wildcard_address("::"));
  EXPECT_FALSE(is_wildcard_address("127.0.0.1"));
  // A server bound to one address needs no list of the machine's others.
  EXPECT_TRUE(pupil_addresses("127.0.0.1", 8852, false).empty());
  // What the machine has is unknown here, and may be nothing, so only the absence of loopback and
  // link-local addresses is checked: pupils on other computers could not use those.
  for (const std::string& a : pupil_addresses("::", 8852, false)) {
    EXPECT_EQ(a.find("127."), std::string::npos) << a;
    EXPECT_EQ(a.find("[::1]"), std::string::npos) << a;
    EXPECT_EQ(a.find("[fe80"), std::string::npos) << a;
  }
}

}  // namespace
}  // namespace pcweb
