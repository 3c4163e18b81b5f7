// The teacher's read-only look at one session: the pupil's screen whole
// (from the session's libvterm screen), then its output as it comes. What
// the teacher's page sends on it is read and dropped: it reaches no program.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pcweb/net/browser_socket.h"
#include "pcweb/net/net.h"
#include "pcweb/sessions/session_events.h"

namespace pcweb {

class ScreenWatch : public ScreenViewer, public std::enable_shared_from_this<ScreenWatch> {
 public:
  // Output held for a page that reads slowly; past it, the held output is
  // dropped and the screen is sent whole instead (a watch shows the screen
  // as it is now, never a queue of old screens).
  static constexpr std::size_t kBacklog = 256 * 1024;

  explicit ScreenWatch(std::unique_ptr<BrowserSocket> socket);
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  // The handshake; then the screen, whole, as `screen()` gives it at that
  // moment (the session may have gone by then: it is asked through the call).
  void start(const Request& request, std::function<std::string()> screen) override;
  // The program's output, translated; screen() gives the whole screen when
  // the page has fallen behind.
  void output(std::string_view text, const std::function<std::string()>& screen) override;
  // The session has ended (or the server stops): the page is told why.
  void close(const websocket::close_reason& reason) override;
  // Whether it has ended: closed, failed or lost. One still in its
  // handshake has not.
  bool gone() const override { return gone_; }

 private:
  void write();
  void read();

  std::unique_ptr<BrowserSocket> ws_;
  beast::flat_buffer incoming_;
  std::string sending_, waiting_;
  bool open_ = false, writing_ = false, closing_ = false, gone_ = false;
  websocket::close_reason reason_;
};

}  // namespace pcweb
