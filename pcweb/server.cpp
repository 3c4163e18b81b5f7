// pcweb's network side, on Boost.Beast, wired together: the Listener takes
// connections, an HttpSession answers each through the Gate's rules, a
// Session runs one program per WebSocket, the SharedState is what the
// sessions share, and the Teacher hears of them as their events. One
// thread: everything runs as handlers of one io_context.
#include "pcweb/server.h"

#include <signal.h>

#include <boost/asio/signal_set.hpp>

#include "pcweb/edge/addresses.h"
#include "pcweb/edge/gate.h"
#include "pcweb/edge/listener.h"
#include "pcweb/sessions/shared_state.h"
#include "pcweb/teacher/class_check.h"
#include "pcweb/teacher/teacher.h"

namespace pcweb {

int run_server(const Settings& settings, const Site& site, asio::ssl::context* tls,
               const std::function<bool()>& listening) {
  asio::io_context io(1);
  SharedState state(io, settings, site, tls);
  Gate gate(io, settings);
  // The teacher's side asks the gate through these calls, not seeing it:
  // the gate's rules are the edge's, which knows the teacher, not the
  // other way round.
  Teacher::Edge teacher_edge;
  teacher_edge.check_code = [&gate](std::string_view expected, const std::optional<std::string>& given,
                                    const std::string& peer) {
    switch (gate.admit_code(expected, given, peer)) {
      case Admission::open: return Teacher::Access::open;
      case Admission::too_many_tries: return Teacher::Access::too_many_tries;
      default: return Teacher::Access::wrong_code;
    }
  };
  teacher_edge.pupil_addresses = pupil_addresses;
  Teacher teacher(state, settings.teacher_code, std::move(teacher_edge));
  state.set_events(&teacher);
  Listener listener(io, ServerParts{gate, state, teacher});
  if (!listener.listen()) return 1;
  if (!listening()) return 2;
  listener.say_listening();
  log_test_check(settings.class_dir);
  for (const std::string& a : pupil_addresses(settings.listen_address, listener.port(), tls != nullptr)) {
    say("pupils can type " + a);
  }
  teacher.set_port(listener.port());
  if (teacher.enabled()) say("the teacher's page: /ucitel, the join screen for the projector: /ucitel/join");
  if (settings.test_closed) say("the test is closed until the teacher opens it");
  state.watch_children();
  gate.watch_guard();
  asio::signal_set stop_signals(io, SIGTERM, SIGINT, SIGHUP);
  stop_signals.async_wait([&](beast::error_code ec, int) {
    if (ec) return;
    listener.close();
    // The order of the stop: the teacher's pages and looks, the guard's
    // ticks, then every program.
    if (!state.begin_stop()) return;
    teacher.stop();
    gate.stop();
    state.stop();
  });
  listener.accept();
  io.run();
  return 0;
}

}  // namespace pcweb
