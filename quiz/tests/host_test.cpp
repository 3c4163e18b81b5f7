// The quiz's word to its host: the settings read from the environment and
// the event lines written to a pipe or a socket that may not be read.
#include "quiz/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using quiz::Quiz;

// Both ends of a pipe, closed at the end unless taken.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  std::string take() const {
    std::string text;
    char buffer[4096];
    const int flags = fcntl(read, F_GETFL);
    fcntl(read, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = ::read(read, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
};

// The quiz as its host starts it: the variables set only for the read.
Quiz quiz_with(std::optional<std::string> exam, std::optional<std::string> events) {
  if (exam) setenv(quiz::kExamVariable, exam->c_str(), 1);
  if (events) setenv(quiz::kEventsVariable, events->c_str(), 1);
  Quiz quiz;
  quiz.events_fd = 42;  // read_host_settings decides it
  quiz::read_host_settings(quiz);
  unsetenv(quiz::kExamVariable);
  unsetenv(quiz::kEventsVariable);
  return quiz;
}

TEST(HostSettings, ExamModeUnlessUnsetEmptyOrZero) {
  const struct {
    std::optional<std::string> value;
    bool exam;
  } cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const auto& c : cases)
    EXPECT_EQ(quiz_with(c.value, std::nullopt).exam, c.exam) << c.value.value_or("unset");
}

TEST(HostSettings, OnlyAnOpenPipeOrSocketForWritingTakesTheEvents) {
  Pipe pipe;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int file = open("/dev/null", O_WRONLY);
  const struct {
    std::string value;
    bool taken;
  } cases[] = {
      {std::to_string(pipe.write), true},
      {std::to_string(pair[0]), true},
      {std::to_string(pipe.read), false},  // the reading end
      {std::to_string(file), false},       // a device, not a pipe
      {"1", false},                        // the terminal
      {"999", false},                      // not open
      {"", false},
      {"3x", false},
      {"-1", false},
      {"99999999999999999999", false},
  };
  for (const auto& c : cases) {
    const Quiz quiz = quiz_with(std::nullopt, c.value);
    EXPECT_EQ(quiz.events_fd >= 0, c.taken) << c.value;
  }
  EXPECT_NE(fcntl(pipe.write, F_GETFL) & O_NONBLOCK, 0) << "a host that does not read never blocks the quiz";
  EXPECT_NE(fcntl(pipe.write, F_GETFD) & FD_CLOEXEC, 0);
  close(pair[0]);
  close(pair[1]);
  close(file);
}

TEST(HostEvents, EachEventIsOneLine) {
  Pipe pipe;
  Quiz quiz = quiz_with("1", std::to_string(pipe.write));
  quiz::tell_registered(quiz, 12, "J\xa0na\x1b[2J\tNov\xa0kov\xa0");
  quiz::tell_question(quiz, 1, 4);
  quiz::tell_answered(quiz, 1);
  quiz::tell_finished(quiz, -3, 10, 5);
  quiz::tell_ended(quiz);
  EXPECT_EQ(pipe.take(),
            "registered 12 J\xa0na?[2J?Nov\xa0kov\xa0\n"
            "question 1 4\n"
            "answered 1\n"
            "finished -3 10 5\n"
            "ended\n");
}

// A host that stops reading, or has gone, costs the quiz at most the wait of
// one line; it is told nothing more, and the quiz is not ended by SIGPIPE.
TEST(HostEvents, AHostThatDoesNotReadIsGivenUp) {
  Pipe full;
  Quiz quiz = quiz_with(std::nullopt, std::to_string(full.write));
  ASSERT_GE(quiz.events_fd, 0);
  const std::string block(4096, 'x');
  while (write(full.write, block.data(), block.size()) > 0) {
  }
  const auto start = std::chrono::steady_clock::now();
  quiz::tell_answered(quiz, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(quiz.events_fd, -1);
  full.write = -1;  // closed by the quiz

  for (const bool socket : {false, true}) {
    int fds[2];
    ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds), 0);
    const int reader = fds[0], writer = fds[1];
    Quiz gone = quiz_with(std::nullopt, std::to_string(writer));
    ASSERT_GE(gone.events_fd, 0);
    close(reader);
    quiz::tell_question(gone, 1, 2);
    EXPECT_EQ(gone.events_fd, -1) << (socket ? "socket" : "pipe");
  }
}

// A line longer than the socket has room for goes out whole, in parts, while
// the host reads (a child process here).
TEST(HostEvents, ALineIsWrittenWholeWhileTheHostReads) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::string line(100000, 'y');
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(fds[1]);
    char buffer[1000];
    std::size_t total = 0;
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
    _exit(total == line.size() ? 0 : 1);
  }
  close(fds[0]);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  EXPECT_TRUE(quiz::write_event_line(fds[1], line, std::chrono::seconds(10)));
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got every byte";
}

}  // namespace
