// pcweb's network side, on Boost.Beast, wired together: the Listener takes
// connections, an HttpSession answers each, a Session runs one program per
// WebSocket, and the SharedState is what they share. One thread: everything
// runs as handlers of one io_context.
#include "pcweb/server.h"

#include <signal.h>

#include <boost/asio/signal_set.hpp>

#include "pcweb/edge/addresses.h"
#include "pcweb/teacher/class_check.h"
#include "pcweb/edge/listener.h"
#include "pcweb/sessions/shared_state.h"
#include "pcweb/teacher/teacher.h"

namespace pcweb {

int run_server(const Settings& settings, const Site& site, asio::ssl::context* tls,
               const std::function<bool()>& listening) {
  asio::io_context io(1);
  SharedState state(io, settings, site, tls);
  Listener listener(io, state);
  if (!listener.listen()) return 1;
  if (!listening()) return 2;
  listener.say_listening();
  log_test_check(settings.class_dir);
  for (const std::string& a : pupil_addresses(settings.listen_address, listener.port(), tls != nullptr)) {
    say("pupils can type " + a);
  }
  state.teacher().set_port(listener.port());
  state.teacher().start();
  if (state.teacher().enabled()) say("the teacher's page: /ucitel");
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
