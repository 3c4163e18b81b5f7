// pcweb's server: the pages over HTTP and one program per WebSocket, each
// in a pseudo-terminal of its own, until SIGTERM (or SIGINT, SIGHUP).
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <string>

#include "pcweb/state.h"

namespace pcweb {

// Listens as the settings say (over TLS with tls), prints the address on
// standard error, calls listening() (which leaves root behind), and serves
// until a stop signal has ended every session. Returns the exit status: 0,
// 1 when it cannot listen, 2 when listening() says it cannot go on.
int run_server(const Settings& settings, const Site& site, boost::asio::ssl::context* tls,
               const std::function<bool()>& listening);

}  // namespace pcweb
