// The server's stop, in the sessions' own terms: a program that ignores the
// hang-up is killed after the grace, and its session still finishes (its
// row ended, its work folder removed) before the server's loop stops. The
// browser's side is a socket of the test's own; the grace is shortened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "pcweb/sessions/session.h"
#include "pcweb/sessions/shared_state.h"
#include "testing/files.h"

namespace pcweb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A browser that takes every message at once and answers a close at once;
// it never sends a message of its own.
class TakingSocket : public BrowserSocket {
 public:
  explicit TakingSocket(asio::io_context& io, std::string& received) : io_(io), received_(received) {}
  void accept(const Request&, std::chrono::seconds, std::chrono::seconds, std::size_t, Done done) override {
    asio::post(io_, [done = std::move(done)] { done({}); });
  }
  void read(beast::flat_buffer&, Moved done) override { reading_ = std::move(done); }
  bool got_text() const override { return false; }
  void write(asio::const_buffer bytes, bool, Moved done) override {
    received_.append(static_cast<const char*>(bytes.data()), bytes.size());
    asio::post(io_, [done = std::move(done), n = bytes.size()] { done({}, n); });
  }
  void close(const websocket::close_reason&, Done done) override {
    asio::post(io_, [done = std::move(done)] { done({}); });
    end_read(websocket::error::closed);
  }
  void drop() override { end_read(asio::error::operation_aborted); }

 private:
  void end_read(beast::error_code ec) {
    if (!reading_) return;
    asio::post(io_, [done = std::move(reading_), ec] { done(ec, 0); });
    reading_ = nullptr;
  }
  asio::io_context& io_;
  std::string& received_;
  Moved reading_;
};

// Hears only the sessions' ends.
class Ends : public SessionEvents {
 public:
  int opened(std::string, std::string, int, int, Time) override { return 1; }
  void started(int, pid_t) override {}
  void key(int, Time) override {}
  void detached(int, Time) override {}
  void attached(int) override {}
  void quiz_event(int, const QuizEvent&) override {}
  void ended(int, std::optional<int> exit_code, std::string why) override {
    why_ = why;
    exit_ = exit_code;
  }
  void changed() override {}
  std::optional<std::string> why_;
  std::optional<int> exit_;
};

TEST(Stop, AProgramKilledAfterTheGraceStillHasItsSessionFinished) {
  const fs::path dir = pty_test::make_temp_dir("pcweb_stop");
  const fs::path tmp = dir / "tmp";
  fs::create_directory(tmp);
  const fs::path program = dir / "stubborn";
  // Deaf to the hang-up, as a program stuck in a loop would be.
  pty_test::write_file(program, "#!/bin/sh\ntrap '' HUP\necho ready\nexec sleep 600\n");
  fs::permissions(program, fs::perms::owner_all);
  const char* old_tmp = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old_tmp ? std::optional<std::string>(old_tmp) : std::nullopt;
  setenv("TMPDIR", tmp.c_str(), 1);

  asio::io_context io(1);
  Settings settings;
  Site site;
  SharedState state(io, settings, site, nullptr, 200ms);
  Ends ends;
  state.set_events(&ends);
  state.watch_children();
  const Program spec{"sortbench", "", 80, 25, false};
  std::string received;
  state.take_place("127.0.0.1");
  const auto session = std::make_shared<Session>(state, spec, program, "127.0.0.1:1", "127.0.0.1");
  session->open(std::make_unique<TakingSocket>(io, received), Request{});
  const auto until = [&](const std::function<bool()>& done) {
    const auto end = Clock::now() + 10s;
    while (!done() && Clock::now() < end && !io.stopped()) io.run_one_for(end - Clock::now());
    return done();
  };
  ASSERT_TRUE(until([&] { return received.find("ready") != std::string::npos; })) << received;
  ASSERT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 1) << "its work folder";

  ASSERT_TRUE(state.begin_stop());
  state.stop();
  EXPECT_TRUE(until([&] { return io.stopped(); }));
  EXPECT_EQ(ends.why_, "server stopped");
  EXPECT_EQ(ends.exit_, 128 + SIGKILL);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 0)
      << "the work folder removed";

  if (saved) {
    setenv("TMPDIR", saved->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pcweb
