// pcweb [OPTIONS]: serves the PC console programs to browsers. Reads the
// command line, gets the class directory and the page's files ready, finds
// the programs beside itself, and runs the server.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "pcweb/account.h"
#include "pcweb/edge/access.h"
#include "pcweb/edge/tls_context.h"
#include "pcweb/options.h"
#include "pcweb/server.h"
#include "pcweb/sessions/programs.h"
#include "pcweb/teacher/class_check.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int fail(const std::string& message) {
  std::fprintf(stderr, "pcweb: %s\n", message.c_str());
  return 2;
}

pcweb::Environment environment() {
  pcweb::Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

bool read_whole(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// The default class directory is the quiz's data folder: made on first use
// with a copy of the sample test, which stays once there (an edited test too).
bool prepare_class_dir(const pcweb::Settings& s, const fs::path& data, std::string& error) {
  std::error_code ec;
  if (s.class_dir_is_default) {
    fs::create_directories(s.class_dir, ec);
    fs::path sample = data / "kvizuj.cfg";
    if (const char* named = std::getenv("PCCONSOLE_SAMPLE_TEST"); named != nullptr && named[0] != '\0') {
      sample = named;
    }
    const fs::path test = s.class_dir / "kvizuj.cfg";
    if (!fs::exists(fs::symlink_status(test, ec)) && fs::is_regular_file(sample, ec)) {
      fs::copy_file(sample, test, ec);
    }
  }
  if (!fs::is_directory(s.class_dir, ec)) {
    error = "the class directory " + s.class_dir.string() + " is not a directory";
    if (s.user) error += " that the account " + *s.user + " can use";
    return false;
  }
  return true;
}

// Once listening: the account named by --user for good, then what that
// account must be able to use: the class directory and the programs.
bool settle_in(pcweb::Settings& s, const std::optional<pcweb::Account>& account, const fs::path& data,
               const pcweb::Site& site, std::string& error) {
  if (account) {
    if (!pcweb::become_account(*account, error)) return false;
    if (s.class_dir_is_default) {
      s.class_dir = pcweb::default_class_dir({{"HOME", account->home.string()}});
      // A home that cannot be written in leaves no default.
      if (s.class_dir.empty()) {
        error = "the account " + account->name + " has no home: give --class-dir";
        return false;
      }
    }
  }
  if (!prepare_class_dir(s, data, error)) return false;
  for (const auto& [name, binary] : site.binaries) {
    if (access(binary.c_str(), X_OK) != 0) {
      error =
          binary.string() + " cannot be run" + (account ? " by the account " + account->name : std::string());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto command = pcweb::parse_command_line(args, environment());
  if (std::holds_alternative<pcweb::ShowHelp>(command)) {
    std::cout << pcweb::kUsage;
    return 0;
  }
  if (std::holds_alternative<pcweb::ShowVersion>(command)) {
    std::cout << "pcweb " << PCCONSOLE_VERSION << "\n";
    return 0;
  }
  if (const auto* bad = std::get_if<pcweb::BadCommandLine>(&command)) {
    std::fprintf(stderr, "pcweb: %s\n%s", bad->message.c_str(), pcweb::kUsage);
    return 2;
  }
  pcweb::Settings settings = std::get<pcweb::Settings>(command);
  if (settings.teacher_code_generated) {
    try {
      do {
        settings.teacher_code = pcweb::random_teacher_code();
      } while (settings.code && *settings.code == *settings.teacher_code);
    } catch (const std::system_error& e) {
      return fail(std::string("cannot make the teacher's code: ") + e.what());
    }
  }
  if (!settings.code && !pcweb::is_loopback_address(settings.listen_address)) {
    // Never the teacher's code: a pupil would open the teacher's page with it.
    do {
      settings.code = pcweb::random_code();
    } while (settings.teacher_code && *settings.code == *settings.teacher_code);
    settings.code_generated = true;
  }

  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find its own path: " + ec.message());
  const fs::path here = self.parent_path();
  const fs::path data = pcweb::data_dir(here);
  if (data.empty())
    return fail("the page's files are missing (share/pcconsole/web beside " + here.string() + ")");

  pcweb::Site site;
  const struct {
    const char* file;
    const char* type;
  } files[] = {{"xterm.js", "text/javascript; charset=utf-8"},
               {"xterm.css", "text/css; charset=utf-8"},
               {"addon-webgl.js", "text/javascript; charset=utf-8"},
               {"pcweb.js", "text/javascript; charset=utf-8"},
               {"pcweb.css", "text/css; charset=utf-8"},
               {"ucitel.js", "text/javascript; charset=utf-8"},
               {"ucitel.css", "text/css; charset=utf-8"},
               {"ucitel-join.js", "text/javascript; charset=utf-8"},
               {"ucitel-join.css", "text/css; charset=utf-8"}};
  for (const auto& f : files) {
    pcweb::Asset asset{f.type, {}};
    if (!read_whole(data / "web" / f.file, asset.body))
      return fail("cannot read " + (data / "web" / f.file).string());
    // The teacher's files are served to the teacher only.
    const std::string name = f.file;
    site.assets[(name.rfind("ucitel", 0) == 0 ? "/ucitel/" : "/") + name] = std::move(asset);
  }
  for (const pcweb::Program& p : pcweb::programs()) {
    const fs::path binary = pcweb::program_binary(here, p);
    if (binary.empty()) {
      std::fprintf(stderr, "pcweb: %s is not installed beside pcweb: left out\n",
                   std::string(p.name).c_str());
    } else {
      site.binaries.emplace(std::string(p.name), binary);
    }
  }

  // quizkit's readers, which check the test and read the results, report
  // a bad file instead of ending the server.
  pcweb::prepare_quiz_readers();
  // Root runs no pupil's program: it names an account to become.
  std::string error;
  std::optional<pcweb::Account> account;
  if (settings.user) {
    account = pcweb::find_account(*settings.user, error);
    if (!account) return fail(error);
  }
  if (const std::string fault = pcweb::check_account_request(geteuid(), account); !fault.empty()) {
    return fail(fault);
  }
  // The key is read now, while the files of root can still be read.
  std::unique_ptr<boost::asio::ssl::context> tls;
  if (!settings.tls_cert.empty()) {
    tls = pcweb::make_tls_context(settings.tls_cert, settings.tls_key, error);
    if (!tls) return fail(error);
  }

  // A browser that has gone shows as a failed write, not a signal.
  signal(SIGPIPE, SIG_IGN);
  // Each session takes a socket and a pty: as many descriptors as allowed.
  rlimit descriptors{};
  if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur < descriptors.rlim_max) {
    descriptors.rlim_cur = descriptors.rlim_max;
    setrlimit(RLIMIT_NOFILE, &descriptors);
  }
  if (settings.code_generated) {
    std::fprintf(stderr, "pcweb: class code %s (the pupils type it on the page)\n", settings.code->c_str());
  }
  if (settings.teacher_code_generated) {
    std::fprintf(stderr, "pcweb: teacher's code %s (the teacher types it on the page /ucitel)\n",
                 settings.teacher_code->c_str());
  }
  return pcweb::run_server(settings, site, tls.get(), [&]() {
    if (!settle_in(settings, account, data, site, error)) {
      std::fprintf(stderr, "pcweb: %s\n", error.c_str());
      return false;
    }
    std::fprintf(stderr, "pcweb: class directory %s\n", settings.class_dir.c_str());
    return true;
  });
}
