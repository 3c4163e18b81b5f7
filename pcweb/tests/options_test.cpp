// pcweb's command line.
#include "pcweb/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "testing/files.h"

namespace pcweb {
namespace {

// A fixed environment, so that the default class directory does not depend on the account that
// runs the tests.
const Environment kEnv = {{"HOME", "/home/ucitel"}};

// For command lines that must be accepted. A refused one is recorded with its message, and then
// std::get throws, which ends the test instead of letting it compare made-up settings.
Settings settings(const std::vector<std::string>& args, const Environment& env = kEnv) {
  const auto result = parse_command_line(args, env);
  if (const auto* bad = std::get_if<BadCommandLine>(&result)) ADD_FAILURE() << bad->message;
  return std::get<Settings>(result);
}

// The message of a refused command line. Whatever is not a refusal, help and version included,
// comes back as "(accepted)", so a search for the expected words then fails with a readable text.
std::string error(const std::vector<std::string>& args) {
  const auto result = parse_command_line(args, kEnv);
  const auto* bad = std::get_if<BadCommandLine>(&result);
  return bad != nullptr ? bad->message : "(accepted)";
}

TEST(Options, Defaults) {
  const Settings s = settings({});
  EXPECT_EQ(s.listen_address, "127.0.0.1");
  EXPECT_EQ(s.port, 8852);
  EXPECT_FALSE(s.code);
  EXPECT_EQ(s.class_dir, "/home/ucitel/.local/share/pcconsole/quiz");
  EXPECT_TRUE(s.class_dir_is_default);
  EXPECT_EQ(s.max_sessions, 40);
  EXPECT_EQ(s.idle_minutes, 60.0);
  EXPECT_EQ(s.resume_minutes, 10.0);
  EXPECT_EQ(s.max_sessions_per_address, 3);
  EXPECT_FALSE(s.pupils_see_results);
}

// The data folder comes from XDG_DATA_HOME when that is an absolute path, otherwise from HOME. A
// relative value is passed over, as the XDG rules ask, and the HOME path is used.
TEST(Options, TheClassDirectoryDefaultsToTheQuizDataFolder) {
  EXPECT_EQ(default_class_dir({{"HOME", "/h"}, {"XDG_DATA_HOME", "/data"}}), "/data/pcconsole/quiz");
  EXPECT_EQ(default_class_dir({{"HOME", "/h"}, {"XDG_DATA_HOME", "relative"}}),
            "/h/.local/share/pcconsole/quiz");
  // With neither variable there is no default: the function gives an empty string, and the command
  // line is refused with a message that names HOME.
  EXPECT_EQ(default_class_dir({}), "");
  const auto without_home = parse_command_line({}, {});
  ASSERT_TRUE(std::holds_alternative<BadCommandLine>(without_home));
  EXPECT_NE(std::get<BadCommandLine>(without_home).message.find("HOME"), std::string::npos);
}

TEST(Options, EveryOptionInBothForms) {
  // Mixes "--name value" and "--name=value" in one command line. The brackets around the IPv6
  // address only set it apart from the port, so "[::1]:9000" gives "::1" and 9000.
  const Settings s = settings({"--listen", "[::1]:9000", "--code=ab12", "--class-dir", "/srv/kviz",
                               "--max-sessions=3", "--idle-minutes", "0.5"});
  EXPECT_EQ(s.listen_address, "::1");
  EXPECT_EQ(s.port, 9000);
  EXPECT_EQ(s.code, "ab12");
  EXPECT_EQ(s.class_dir, "/srv/kviz");
  EXPECT_FALSE(s.class_dir_is_default);
  EXPECT_EQ(s.max_sessions, 3);
  EXPECT_EQ(s.idle_minutes, 0.5);
  // Port 0 is a valid value here though 65536 is not: it asks the system for a free port.
  EXPECT_EQ(settings({"--listen=10.1.2.3:0"}).port, 0);
  const Settings t =
      settings({"--resume-minutes", "0", "--max-sessions-per-address=40", "--pupils-see-results"});
  EXPECT_EQ(t.resume_minutes, 0.0);
  EXPECT_EQ(t.max_sessions_per_address, 40);
  EXPECT_TRUE(t.pupils_see_results);
  EXPECT_FALSE(t.retakes);
  EXPECT_TRUE(settings({"--retakes"}).retakes);
  EXPECT_FALSE(t.test_closed) << "the test is open unless told";
  EXPECT_TRUE(settings({"--test-closed", "--teacher"}).test_closed);
  // Fractions of a minute are accepted, which lets the socket tests use waits of under a second.
  EXPECT_EQ(settings({"--resume-minutes=0.01"}).resume_minutes, 0.01);
  const Settings u =
      settings({"--user", "kviz", "--tls-cert", "/etc/pcweb/cert.pem", "--tls-key=/etc/pcweb/key.pem"});
  EXPECT_EQ(u.user, "kviz");
  EXPECT_EQ(u.tls_cert, "/etc/pcweb/cert.pem");
  EXPECT_EQ(u.tls_key, "/etc/pcweb/key.pem");
  // With --user the directory stays empty although kEnv has a HOME, because that HOME belongs to
  // whoever starts the server. For the same reason a missing HOME is no error in the next check.
  EXPECT_TRUE(u.class_dir.empty()) << "the default comes from the account's own home";
  EXPECT_TRUE(std::holds_alternative<Settings>(parse_command_line({"--user", "kviz"}, {}))) << "HOME unset";
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse_command_line({"--help"}, kEnv)));
  EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse_command_line({"--version"}, kEnv)));
}

// Each case needs just a part of the message, enough to tell that the right rule refused it. Add a
// case for both sides of a bound when one changes: "ucitel-2024" has 11 characters and is refused
// here, while the 12 of "ucitel-2024-" are accepted in a later test.
TEST(Options, BadValuesAreRefusedWithoutRepeatingACode) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--listen", "localhost:8852"}, "numeric"},
      {{"--listen", "127.0.0.1"}, "numeric"},
      {{"--listen", "127.0.0.1:65536"}, "numeric"},
      {{"--listen", "127.0.0.1:x"}, "numeric"},
      {{"--listen", "[::1:80"}, "numeric"},
      {{"--code", "12 345"}, "4 to 64"},
      {{"--code", "123"}, "4 to 64"},
      {{"--code", std::string(65, '1')}, "4 to 64"},
      {{"--max-sessions", "0"}, "1 to 10000"},
      {{"--max-sessions", "5x"}, "1 to 10000"},
      {{"--idle-minutes", "0"}, "above 0"},
      {{"--idle-minutes", "nan"}, "above 0"},
      {{"--idle-minutes", "-1"}, "above 0"},
      {{"--resume-minutes", "-1"}, "0 or above"},
      {{"--resume-minutes", "x"}, "0 or above"},
      {{"--max-sessions-per-address", "0"}, "1 to 10000"},
      {{"--pupils-see-results=yes"}, "takes no value"},
      {{"--retakes=1"}, "takes no value"},
      {{"--test-closed=1"}, "takes no value"},
      {{"--test-closed"}, "needs the teacher's page"},
      {{"--shell"}, "unknown option --shell"},
      {{"--code"}, "needs a value"},
      {{"--code", "1234", "--code-file", "/x"}, "exclude"},
      {{"--code-file", "/nonexistent/code"}, "cannot read"},
      {{"--code", "kod-triedy-12", "--teacher-code", "kod-triedy-12"}, "must differ"},
      {{"--teacher-code", "123"}, "12 to 64"},
      {{"--teacher-code", "ucit77"}, "12 to 64"},
      {{"--teacher-code", "ucitel-2024"}, "12 to 64"},
      {{"--teacher-code", std::string(65, 'u')}, "12 to 64"},
      {{"--teacher-code", "ucitel 2024 x"}, "12 to 64"},
      {{"--teacher-code", "1234", "--teacher-code-file", "/x"}, "exclude"},
      {{"--teacher=yes"}, "takes no value"},
      {{"--teacher-code", "ucitel-2024-b", "--teacher"}, "excludes"},
      {{"--teacher", "--teacher-code-file", "/x"}, "excludes"},
      {{"--user", ""}, "account name"},
      {{"--tls-cert", "/c.pem"}, "go together"},
      {{"--tls-key", "/k.pem"}, "go together"},
      {{"--tls-cert", "", "--tls-key", "/k.pem"}, "needs a file"},
      {{"--trusted-proxy", "proxy.skola.sk"}, "not a numeric IPv4 or IPv6 address: proxy.skola.sk"},
      {{"--trusted-proxy", ""}, "not a numeric"},
      {{"--trusted-proxy", "10.0.0.1,"}, "not a numeric"},
      {{"--trusted-proxy", "10.0.0.1:80"}, "not a numeric"},
      {{"--trusted-proxy", "[::1]"}, "not a numeric"},
      {{"--trusted-proxy", "10.0.0.0/33"}, "prefix length of 0 to 32: /33"},
      {{"--trusted-proxy", "::/129"}, "0 to 128"},
      {{"--trusted-proxy", "10.0.0.0/"}, "prefix length"},
      {{"--trusted-proxy", "10.0.0.0/8x"}, "prefix length"},
      {{"--trusted-proxy", "::ffff:10.0.0.1/104"}, "not a numeric"},
      {{"--proxy-protocol"}, "needs --trusted-proxy"},
      {{"--proxy-protocol=1", "--trusted-proxy", "::1"}, "takes no value"},
  };
  for (const auto& c : cases) {
    const std::string message = error(c.args);
    EXPECT_NE(message.find(c.says), std::string::npos) << c.args.front() << ": " << message;
    // The size is checked first because the case with a lone --code has no args[1]. The code must
    // be the second argument for this check to see it.
    if ((c.args.front() == "--code" || c.args.front() == "--teacher-code") && c.args.size() > 1) {
      EXPECT_EQ(message.find(c.args[1]), std::string::npos) << "the code is not shown";
    }
  }
}

TEST(Options, TrustedProxiesAreAddressesAndRanges) {
  const Settings s = settings(
      {"--trusted-proxy", "127.0.0.1,10.1.2.3/8", "--trusted-proxy=2001:DB8::1/32", "--proxy-protocol"});
  std::vector<std::string> ranges;
  for (const auto& r : s.trusted_proxies) ranges.push_back(r.text());
  EXPECT_EQ(ranges, (std::vector<std::string>{"127.0.0.1/32", "10.0.0.0/8", "2001:db8::/32"}));
  EXPECT_TRUE(s.proxy_protocol);
  EXPECT_TRUE(settings({}).trusted_proxies.empty());
  EXPECT_FALSE(settings({}).proxy_protocol);
  std::string many = "10.0.0.1";
  // The first address and the 64 added for 2 to 65 make 65, one more than the limit.
  for (int i = 2; i <= 65; ++i) many += ",10.0.0." + std::to_string(i);
  EXPECT_NE(error({"--trusted-proxy", many}).find("at most 64"), std::string::npos);
}

// Spaces, tabs and a carriage return at the end of the first line are dropped, so a file saved
// with CRLF gives the same code. An empty first line is refused even when the second holds a code:
// later lines are not searched.
TEST(Options, TheCodeFromAFileIsItsFirstLine) {
  const auto dir = pty_test::make_temp_dir("pcweb_options");
  const struct {
    const char* text;
    std::optional<std::string> code;
  } cases[] = {{"314159\n", "314159"}, {"314159\r\nsecond line\n", "314159"}, {"abcd  \t\n", "abcd"},
               {"314159", "314159"},   {"\n314159\n", std::nullopt},          {"", std::nullopt}};
  for (const auto& c : cases) {
    // Each case overwrites the same file, so it has to be parsed before the next pass.
    pty_test::write_file(dir / "code", c.text);
    const auto result = parse_command_line({"--code-file", (dir / "code").string()}, kEnv);
    if (c.code) {
      ASSERT_TRUE(std::holds_alternative<Settings>(result)) << c.text;
      EXPECT_EQ(std::get<Settings>(result).code, c.code);
    } else {
      EXPECT_TRUE(std::holds_alternative<BadCommandLine>(result)) << c.text;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Options, TheTeachersCodeIsLongOrMadeByPcweb) {
  // Twelve characters, the shortest teacher's code that is accepted.
  EXPECT_EQ(settings({"--teacher-code", "ucitel-2024-"}).teacher_code, "ucitel-2024-");
  EXPECT_FALSE(settings({"--teacher-code", "ucitel-2024-"}).teacher_code_generated);
  // The command line merely notes that a code is to be made; teacher_code stays unset, and code
  // that reads the settings must look at both fields.
  const Settings made = settings({"--teacher"});
  EXPECT_TRUE(made.teacher_code_generated);
  EXPECT_FALSE(made.teacher_code) << "made at start, not by the command line";
  EXPECT_FALSE(settings({}).teacher_code_generated);
}

// The permitted characters leave out l, o, 0 and 1, which are easily mistaken for one another when
// copied by hand. The made code must also pass valid_code, or the server would refuse its own code
// if it were typed as an option.
TEST(Options, AMadeTeachersCodeIsSixteenUnmistakableCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string code = random_teacher_code();
    EXPECT_EQ(code.size(), kGeneratedTeacherCode);
    EXPECT_EQ(code.find_first_not_of("abcdefghijkmnpqrstuvwxyz23456789"), std::string::npos) << code;
    EXPECT_TRUE(valid_code(code, kShortestTeacherCode));
    seen.insert(code);
  }
  // The set drops duplicates, so a size of 20 means that no two of the 20 codes were equal.
  EXPECT_EQ(seen.size(), 20U);
}

// The size is checked as well as the digits, since a number printed without its leading zeros
// would come out shorter, as 42 for 000042.
TEST(Options, ARandomCodeHasSixDigits) {
  for (int i = 0; i < 20; ++i) {
    const std::string code = random_code();
    EXPECT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  }
}

}  // namespace
}  // namespace pcweb
