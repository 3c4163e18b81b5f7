// pcweb's network side, on Boost.Beast, wired together: the Listener takes
// connections, an HttpSession answers each, a Session runs one program per
// WebSocket, and the SharedState is what they share. One thread: everything
// runs as handlers of one io_context.
#include "pcweb/server.h"

#include <signal.h>

#include <boost/asio/signal_set.hpp>

#include "pcweb/listener.h"
#include "pcweb/shared_state.h"

namespace pcweb {

int run_server(const Settings& settings, const Site& site, asio::ssl::context* tls,
               const std::function<bool()>& listening) {
  asio::io_context io(1);
  SharedState state(io, settings, site, tls);
  Listener listener(io, state);
  if (!listener.listen()) return 1;
  if (!listening()) return 2;
  listener.say_listening();
  state.watch_children();
  state.watch_guard();
  asio::signal_set stop_signals(io, SIGTERM, SIGINT, SIGHUP);
  stop_signals.async_wait([&](beast::error_code ec, int) {
    if (ec) return;
    listener.close();
    state.stop();
  });
  listener.accept();
  io.run();
  return 0;
}

}  // namespace pcweb
