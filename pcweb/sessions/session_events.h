// What a session tells the rest of the server as it goes, without knowing
// who listens (the teacher's roster does): the row it is shown as, from
// its start to its end, and its screen to whoever looks on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pcweb/net/net.h"
#include "pcweb/sessions/quiz_events.h"

namespace pcweb {

class SessionEvents {
 public:
  using Time = std::chrono::system_clock::time_point;
  virtual ~SessionEvents() = default;

  // The program has started: the session's row, by its id; 0: none kept.
  virtual int opened(std::string program, std::string peer, int cols, int rows, Time began) = 0;
  virtual void started(int id, pid_t pid) = 0;
  virtual void key(int id, Time now) = 0;
  virtual void detached(int id, Time now) = 0;
  virtual void attached(int id) = 0;
  // What the quiz has told (quiz(1): QUIZ_EVENTS_FD), as it comes.
  virtual void quiz_event(int id, const QuizEvent& event) = 0;
  virtual void ended(int id, std::optional<int> exit_code, std::string why) = 0;
  // Something above has changed what the rows show.
  virtual void changed() = 0;
};

// Nobody listens: the sessions of a server without a teacher's side.
class NoSessionEvents final : public SessionEvents {
 public:
  int opened(std::string, std::string, int, int, Time) override { return 0; }
  void started(int, pid_t) override {}
  void key(int, Time) override {}
  void detached(int, Time) override {}
  void attached(int) override {}
  void quiz_event(int, const QuizEvent&) override {}
  void ended(int, std::optional<int>, std::string) override {}
  void changed() override {}
};

// A read-only look at a session's screen (the teacher's): the screen whole
// once the look begins, then the program's output as the session gets it.
class ScreenViewer {
 public:
  virtual ~ScreenViewer() = default;
  // The handshake; then the screen, whole, as `screen()` gives it then.
  virtual void start(const Request& request, std::function<std::string()> screen) = 0;
  // The program's output, translated; screen() gives the whole screen.
  virtual void output(std::string_view text, const std::function<std::string()>& screen) = 0;
  // The session has ended: the look is told why.
  virtual void close(const websocket::close_reason& reason) = 0;
  // Whether it has ended: closed, failed or lost.
  virtual bool gone() const = 0;
};

}  // namespace pcweb
