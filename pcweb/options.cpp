// pcweb's command line, read into its settings.
#include "pcweb/options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <random>
#include <string_view>

#include "pcweb/edge/access.h"
#include "pcweb/net/random.h"

namespace pcweb {

namespace {

// Turns the arguments and the environment into complete Settings, a request for help or the
// version, or a message about the first thing found wrong. parse_command_line walks the arguments
// once and hands each value to a small parser; the number and address parsers write their result
// only when the whole text is valid. Rules that tie options together are checked after that walk,
// so the order of the options does not matter there. Codes given directly and codes read from a
// file end up in the same fields and pass the same checks, which is why the files are read before
// the codes are checked.
constexpr std::size_t kMaxCodeFile = 4096;
// Each request's client is looked up in every trusted range: a school has
// one proxy or two, so a list this long is a mistake.
constexpr std::size_t kMaxTrustedProxies = 64;

bool numeric_address(const std::string& address) {
  // Sized for the longer IPv6 form, so the same buffer holds either result; only the success of
  // the conversion matters.
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

// ADDR:PORT, with an IPv6 address in brackets: [::1]:8852.
bool parse_listen(const std::string& value, Settings& s) {
  std::string address, port;
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    // The bracket must be followed by a colon: for "[::1]:8852" close is 4, the address is "::1"
    // and the port starts at index 6. The size test comes first, so a value ending in "]" is
    // refused before the next character is read.
    if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':') return false;
    address = value.substr(1, close - 1);
    port = value.substr(close + 2);
  } else {
    const auto colon = value.rfind(':');
    if (colon == std::string::npos) return false;
    address = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  unsigned number = 0;
  const auto [end, err] = std::from_chars(port.data(), port.data() + port.size(), number);
  // from_chars stops at the first character that is no digit, so comparing end with the end of the
  // text refuses "8852x". The upper limit is tested before the cast to unsigned short, which would
  // otherwise turn 65537 into 1. Port 0 passes.
  if (err != std::errc() || end != port.data() + port.size() || port.empty() || number > 65535) return false;
  if (!numeric_address(address)) return false;
  // The settings are written only after every check has passed, so a refused value leaves the
  // address and port as they were.
  s.listen_address = address;
  s.port = static_cast<unsigned short>(number);
  return true;
}

// Takes a whole decimal number from low to high, both included. Blanks, a leading + and trailing
// text are refused, and a number too big for int comes back as an error from from_chars. On
// failure out keeps its value, which is how a default survives.
bool parse_int(const std::string& value, int low, int high, int& out) {
  int number = 0;
  const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (err != std::errc() || end != value.data() + value.size() || value.empty()) return false;
  if (number < low || number > high) return false;
  out = number;
  return true;
}

// from_chars also reads "inf" and "nan" as numbers. NaN is neither below nor above any limit, so
// only the isfinite test stops it. The upper limit is 10080 minutes, and "1.5" is accepted as a
// minute and a half.
bool parse_minutes(const std::string& value, double& out, bool zero_allowed = false) {
  double number = 0;
  const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (err != std::errc() || end != value.data() + value.size() || value.empty()) return false;
  // Up to a week; fractions serve tests and short lessons alike.
  if (!std::isfinite(number) || number < 0 || (number == 0 && !zero_allowed) || number > 7 * 24 * 60)
    return false;
  out = number;
  return true;
}

// The code is the file's first line, without its line end and trailing blanks.
std::optional<std::string> read_code_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the code file " + path;
    return std::nullopt;
  }
  std::string text(kMaxCodeFile, '\0');
  // A file shorter than the buffer makes read fail at its end, which is expected here: gcount
  // tells how much arrived, and the text is cut to that. An empty file or first line therefore
  // gives an empty string, not an error, and valid_code refuses it later.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// ADDR[,ADDR...], each an address or a CIDR range; added to those before.
std::optional<std::string> parse_trusted(const std::string& value, std::vector<AddressRange>& ranges) {
  std::string_view rest = value;
  for (;;) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (ranges.size() >= kMaxTrustedProxies)
      return "--trusted-proxy takes at most " + std::to_string(kMaxTrustedProxies) + " addresses";
    std::string error;
    const auto range = AddressRange::parse(item, error);
    if (!range) return "--trusted-proxy takes addresses or ranges (10.0.0.5, 10.0.0.0/24, ::1): " + error;
    ranges.push_back(*range);
    if (comma == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(comma + 1);
  }
}

// An unset variable and an empty one give the same empty string, as the shell's ":-" treats them.
std::string env_value(const Environment& env, const std::string& name) {
  const auto it = env.find(name);
  return it == env.end() ? std::string() : it->second;
}

}  // namespace

const char* const kUsage =
    "usage: pcweb [OPTIONS]\n"
    "Serves the PC console programs to browsers: each page runs its program in a\n"
    "pseudo-terminal of its own on this computer and shows it with xterm.js.\n"
    "\n"
    "  --listen ADDR:PORT   where to listen (default 127.0.0.1:8852; [::1]:8852 for IPv6)\n"
    "  --code CODE          the class code pupils type on the page; on an address that is\n"
    "                       not the loopback a random six-digit code is made when none is given\n"
    "  --code-file FILE     the class code from the first line of FILE\n"
    "  --class-dir DIR      where every quiz runs: the test, the register and the sheets\n"
    "                       (default ${XDG_DATA_HOME:-~/.local/share}/pcconsole/quiz)\n"
    "  --max-sessions N     programs running at once (default 40)\n"
    "  --idle-minutes M     a program without input for M minutes is hung up (default 60)\n"
    "  --resume-minutes M   a program whose browser has gone waits M minutes for it to come\n"
    "                       back, then is hung up (default 10; 0: hung up at once)\n"
    "  --max-sessions-per-address N\n"
    "                       programs running at once for one address (default 3; behind a\n"
    "                       NAT that shows every pupil as one address: --max-sessions);\n"
    "                       an address starts N quizzes at once, then N more every 2 minutes,\n"
    "                       at most one every 3 seconds (N at most 2000)\n"
    "  --trusted-proxy ADDR[,ADDR...]\n"
    "                       the school's web server (nginx, HAProxy) in front, by address or\n"
    "                       range (10.0.0.5, 10.0.0.0/24, ::1): a request from it is the\n"
    "                       client's that its X-Forwarded-For or Forwarded header names\n"
    "  --proxy-protocol     connections begin with a PROXY protocol header (v1 or v2) naming\n"
    "                       the client; from a --trusted-proxy only\n"
    "  --pupils-see-results let pupils open the quiz's results (menu 2) and take several tests\n"
    "                       in one run; without it the quiz runs as an exam: menu 2 opens\n"
    "                       nothing and the quiz ends after one test\n"
    "  --retakes            let a pupil take the test again in the same browser; without it a\n"
    "                       browser whose test has ended (finished, or ended by the teacher)\n"
    "                       starts no other\n"
    "  --test-closed        start with the test closed: no new quiz starts until the teacher\n"
    "                       opens it on the teacher's page (needs --teacher or --teacher-code)\n"
    "  --user NAME          the account to run as once listening; needed when started as root\n"
    "  --tls-cert FILE      serve https and wss with this certificate chain (PEM)\n"
    "  --tls-key FILE       and this private key (PEM, readable by its owner only)\n"
    "  --teacher            turns on the teacher's page at /ucitel with a code pcweb makes\n"
    "                       and prints once\n"
    "  --teacher-code CODE  turns on the teacher's page at /ucitel, opened with CODE\n"
    "                       (12 to 64 characters)\n"
    "  --teacher-code-file FILE  the teacher's code from the first line of FILE\n"
    "  --help               show this help and end\n"
    "  --version            show the version and end\n";

std::filesystem::path default_class_dir(const Environment& env) {
  std::filesystem::path data_home = env_value(env, "XDG_DATA_HOME");
  // An empty path is not absolute, so an unset XDG_DATA_HOME takes this branch as well. With
  // HOME=/home/class the result is /home/class/.local/share/pcconsole/quiz.
  if (!data_home.is_absolute()) {
    const std::string home = env_value(env, "HOME");
    if (home.empty()) return {};
    data_home = std::filesystem::path(home) / ".local/share";
  }
  return data_home / "pcconsole" / "quiz";
}

bool valid_code(const std::string& code, std::size_t shortest) {
  if (code.size() < shortest || code.size() > 64) return false;
  for (const char c : code) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fall
    // below the blank, as positive ones they lie above "~".
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

std::string random_code() {
  std::random_device source;
  std::uniform_int_distribution<int> digits(0, 999999);
  std::string code = std::to_string(digits(source));
  // Puts back the leading zeros that to_string drops: 42 becomes "0000" and "42". The range ends
  // at 999999, so the code has at most six digits and the subtraction cannot wrap.
  return std::string(6 - code.size(), '0') + code;
}

std::string random_teacher_code() {
  // 32 characters: a byte's low five bits pick one, each as likely as any other.
  static constexpr std::string_view kAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";
  unsigned char bytes[kGeneratedTeacherCode];
  random_bytes(bytes);
  std::string code;
  // The mask fits only an alphabet of exactly 32 characters, where each one stands for 8 of the
  // 256 byte values. Byte 42, for example, gives index 10, the letter k.
  for (const unsigned char b : bytes) code += kAlphabet[b & 31U];
  return code;
}

CommandLine parse_command_line(const std::vector<std::string>& args, const Environment& env) {
  Settings s;
  std::optional<std::string> code_file, teacher_code_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits at the first "=", so "--code=a=b" gives the value "a=b". Without an "=" the value
    // stays unset and is taken from the next argument further down, if the option needs one.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Help and version end the reading at once: an error in an earlier argument is still reported,
    // but later arguments are not looked at.
    if (name == "--help" || name == "-h") return ShowHelp{};
    if (name == "--version") return ShowVersion{};
    if (name == "--pupils-see-results" || name == "--retakes" || name == "--proxy-protocol" ||
        name == "--test-closed") {
      // The chain of conditions below chooses the field itself, not a copy, so the assignment at
      // its end sets it. Its last arm stands for --pupils-see-results, so a new switch needs an
      // arm of its own as well as a place in the test above.
      if (value) return BadCommandLine{name + " takes no value"};
      (name == "--retakes"          ? s.retakes
       : name == "--proxy-protocol" ? s.proxy_protocol
       : name == "--test-closed"    ? s.test_closed
                                    : s.pupils_see_results) = true;
      continue;
    }
    if (name == "--teacher") {
      if (value) return BadCommandLine{"--teacher takes no value (--teacher-code CODE gives one)"};
      // Only the wish is noted here; teacher_code stays unset, and the checks after the loop have
      // to ask for both.
      s.teacher_code_generated = true;
      continue;
    }
    // Each name here needs a branch in the chain below. The last branch has no name test and
    // serves --idle-minutes, so a name added only to this list would have its value read as idle
    // minutes.
    static const std::string_view with_value[] = {"--listen",
                                                  "--code",
                                                  "--code-file",
                                                  "--class-dir",
                                                  "--max-sessions",
                                                  "--idle-minutes",
                                                  "--resume-minutes",
                                                  "--max-sessions-per-address",
                                                  "--user",
                                                  "--tls-cert",
                                                  "--tls-key",
                                                  "--teacher-code",
                                                  "--teacher-code-file",
                                                  "--trusted-proxy"};
    bool known = false;
    for (const auto option : with_value) known = known || name == option;
    // Tested before a value is fetched, so an unknown option at the end of the line is called
    // unknown and not short of a value.
    if (!known) return BadCommandLine{"unknown option " + name};
    if (!value) {
      if (i + 1 >= args.size()) return BadCommandLine{name + " needs a value"};
      // Moves the loop past the value. The next argument is taken as it stands, even when it
      // begins with dashes.
      value = args[++i];
    }
    if (name == "--listen") {
      if (!parse_listen(*value, s))
        return BadCommandLine{"--listen takes a numeric ADDRESS:PORT, not " + *value};
    } else if (name == "--code") {
      s.code = *value;
    } else if (name == "--code-file") {
      // Only the path is kept for now. The file is read after the loop, once it is known whether
      // --code was given too.
      code_file = *value;
    } else if (name == "--teacher-code") {
      s.teacher_code = *value;
    } else if (name == "--teacher-code-file") {
      teacher_code_file = *value;
    } else if (name == "--class-dir") {
      if (value->empty()) return BadCommandLine{"--class-dir needs a directory"};
      // Made absolute against the directory pcweb was started in, so a later change of directory
      // does not move it.
      s.class_dir = std::filesystem::absolute(*value);
      s.class_dir_is_default = false;
    } else if (name == "--max-sessions") {
      if (!parse_int(*value, 1, 10000, s.max_sessions))
        return BadCommandLine{"--max-sessions takes 1 to 10000"};
    } else if (name == "--max-sessions-per-address") {
      if (!parse_int(*value, 1, 10000, s.max_sessions_per_address))
        return BadCommandLine{"--max-sessions-per-address takes 1 to 10000"};
    } else if (name == "--resume-minutes") {
      // Zero is allowed here alone; --idle-minutes leaves the last argument at its default and
      // refuses it.
      if (!parse_minutes(*value, s.resume_minutes, true))
        return BadCommandLine{"--resume-minutes takes a number of minutes, 0 or above"};
    } else if (name == "--user") {
      if (value->empty()) return BadCommandLine{"--user needs an account name"};
      s.user = *value;
    } else if (name == "--trusted-proxy") {
      if (const auto error = parse_trusted(*value, s.trusted_proxies)) return BadCommandLine{*error};
    } else if (name == "--tls-cert" || name == "--tls-key") {
      if (value->empty()) return BadCommandLine{name + " needs a file"};
      (name == "--tls-cert" ? s.tls_cert : s.tls_key) = std::filesystem::absolute(*value);
    } else if (!parse_minutes(*value, s.idle_minutes)) {
      return BadCommandLine{"--idle-minutes takes a number of minutes above 0"};
    }
  }
  // True when exactly one of the two is missing; both missing means serving without TLS options
  // and passes.
  if (s.tls_cert.empty() != s.tls_key.empty()) return BadCommandLine{"--tls-cert and --tls-key go together"};
  if (s.proxy_protocol && s.trusted_proxies.empty())
    return BadCommandLine{"--proxy-protocol needs --trusted-proxy: the proxies that may send its header"};
  if (code_file) {
    if (s.code) return BadCommandLine{"--code and --code-file exclude each other"};
    std::string error;
    s.code = read_code_file(*code_file, error);
    if (!s.code) return BadCommandLine{error};
  }
  // The file has not been read yet, so its path is tested beside teacher_code. After the next
  // block teacher_code alone covers both sources.
  if (s.teacher_code_generated && (s.teacher_code || teacher_code_file)) {
    return BadCommandLine{
        "--teacher makes the teacher's code: it excludes --teacher-code and --teacher-code-file"};
  }
  if (teacher_code_file) {
    if (s.teacher_code) return BadCommandLine{"--teacher-code and --teacher-code-file exclude each other"};
    std::string error;
    s.teacher_code = read_code_file(*teacher_code_file, error);
    if (!s.teacher_code) return BadCommandLine{error};
  }
  // Only the teacher's page opens a closed test.
  if (s.test_closed && !s.teacher_code && !s.teacher_code_generated) {
    return BadCommandLine{
        "--test-closed needs the teacher's page (--teacher or --teacher-code), which opens the test"};
  }
  // The code itself is never repeated in a message: it may be on a screen others see.
  if (s.code && !valid_code(*s.code)) {
    return BadCommandLine{"a class code has 4 to 64 characters, printable and without blanks"};
  }
  // The teacher's code opens every pupil's answers: too long to guess.
  if (s.teacher_code && !valid_code(*s.teacher_code, kShortestTeacherCode)) {
    return BadCommandLine{
        "a teacher's code has 12 to 64 characters, printable and without blanks "
        "(or give --teacher, and pcweb makes one)"};
  }
  // A pupil who knows the class code must not open the teacher's page with it.
  if (s.code && s.teacher_code && codes_match(*s.code, *s.teacher_code)) {
    // A code asked for with --teacher is not compared here, since teacher_code is still unset in
    // that case.
    return BadCommandLine{"the teacher's code must differ from the class code"};
  }
  // Another account's default comes from its own home, once pcweb runs as it.
  if (s.class_dir_is_default && !s.user) {
    // With --user and no --class-dir, class_dir is left unset and class_dir_is_default stays true,
    // which tells the caller that the default is still to be worked out.
    s.class_dir = default_class_dir(env);
    if (s.class_dir.empty()) return BadCommandLine{"no --class-dir given and HOME is not set"};
  }
  return s;
}

}  // namespace pcweb
