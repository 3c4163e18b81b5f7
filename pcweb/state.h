// pcweb's settings, as its command line gives them: where it listens, who
// may come in, where the quiz keeps the class's files, and its limits; and
// the site it serves, as found at start.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pcweb/net/address_range.h"

namespace pcweb {

struct Settings {
  std::string listen_address = "127.0.0.1";  // numeric IPv4 or IPv6
  unsigned short port = 8852;                // 0: any free port (the one taken is printed)
  // The class code a pupil types on the page. Without one, anyone who
  // reaches the address comes in: allowed on the loopback only.
  std::optional<std::string> code;
  bool code_generated = false;  // made up at start, so printed once for the teacher
  // Where every quiz runs: the register and the answer sheets of the class.
  std::filesystem::path class_dir;
  // The class directory is the quiz's data folder, as ./play has it: made,
  // and given the sample test, on first use.
  bool class_dir_is_default = true;
  int max_sessions = 40;       // programs running at once
  double idle_minutes = 60.0;  // without input this long, a program is hung up
  // A program whose browser has gone waits this long for it to come back
  // (idle time runs on meanwhile); 0: hung up at once.
  double resume_minutes = 10.0;
  // Programs running at once for one peer address: one pupil's computer
  // with a couple of tabs.
  int max_sessions_per_address = 3;
  // Whether the quiz's results (its menu 2) may be opened through the page.
  bool pupils_see_results = false;
  // Whether a pupil may take the test again in the browser it ended in.
  bool retakes = false;
  // Whether the test starts closed: no new quiz until the teacher opens it.
  // These three begin the lesson; the teacher switches them on the page
  // (SharedState::lesson).
  bool test_closed = false;
  // The account pcweb runs as once it listens, when started as root; its
  // home gives the default class directory then.
  std::optional<std::string> user;
  // Pages on https and sockets on wss with this certificate chain and key
  // (PEM); both empty: plain HTTP.
  std::filesystem::path tls_cert, tls_key;
  // The teacher's code: with one, the teacher's page is at /ucitel.
  std::optional<std::string> teacher_code;
  bool teacher_code_generated = false;  // --teacher: made up at start, so printed once
  // The school's proxies (nginx, HAProxy), trusted to say whom they
  // forward: a request from one is the client's that X-Forwarded-For or
  // Forwarded names. Empty: those headers are never believed.
  std::vector<AddressRange> trusted_proxies;
  // Every connection begins with a PROXY protocol header (v1 or v2) that
  // names the client; only trusted proxies may connect.
  bool proxy_protocol = false;
};

// A file of the page, served as it is.
struct Asset {
  std::string content_type;
  std::string body;
};

// What the server serves: the page's files by path ("/xterm.js"), and the
// programs found with their binaries.
struct Site {
  std::map<std::string, Asset> assets;
  std::map<std::string, std::filesystem::path, std::less<>> binaries;  // by program name
};

}  // namespace pcweb
