// pcweb's server: the pages over HTTP and one program per WebSocket, each
// in a pseudo-terminal of its own, until SIGTERM (or SIGINT, SIGHUP).
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pcweb/sessions/programs.h"
#include "pcweb/state.h"

namespace pcweb {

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

// Listens as the settings say (over TLS with tls), prints the address on
// standard error, calls listening() (which leaves root behind), and serves
// until a stop signal has ended every session. Returns the exit status: 0,
// 1 when it cannot listen, 2 when listening() says it cannot go on.
int run_server(const Settings& settings, const Site& site, boost::asio::ssl::context* tls,
               const std::function<bool()>& listening);

}  // namespace pcweb
