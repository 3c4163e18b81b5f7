#include "quiz/host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace quiz {

namespace {

using Clock = std::chrono::steady_clock;

// A write that a closed reader answers with EPIPE, never with SIGPIPE: a
// socket is told so; for a pipe the signal is held off and taken back.
ssize_t write_without_sigpipe(int fd, const char* bytes, std::size_t size) {
  const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent >= 0 || errno != ENOTSOCK) return sent;
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = write(fd, bytes, size);
  const int saved = errno;
  if (written < 0 && saved == EPIPE && !was_pending) {
    const timespec now{};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  return written;
}

// A descriptor the host handed down for the events: a pipe or a socket,
// made non-blocking and kept from anything the quiz might start.
bool adopt_events_fd(int fd) {
  struct stat st {};
  if (fd <= STDERR_FILENO || fstat(fd, &st) != 0) return false;
  if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return true;
}

void tell(Quiz& quiz, const std::string& line) {
  if (quiz.events_fd < 0) return;
  if (!write_event_line(quiz.events_fd, line + "\n")) {
    close(quiz.events_fd);
    quiz.events_fd = -1;
  }
}

}  // namespace

void read_host_settings(Quiz& quiz) {
  const char* exam = std::getenv(kExamVariable);
  // Any value but "0" asks for it: a host that sets the variable at all
  // means the exam, and a typo must not open the results.
  quiz.exam = exam != nullptr && *exam != '\0' && std::string_view(exam) != "0";
  quiz.events_fd = -1;
  const char* events = std::getenv(kEventsVariable);
  if (events == nullptr) return;
  const std::string_view text(events);
  int fd = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size()) return;
  if (adopt_events_fd(fd)) quiz.events_fd = fd;
}

bool write_event_line(int fd, std::string_view line, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write_without_sigpipe(fd, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    return false;
  }
  return true;
}

void tell_registered(Quiz& quiz, int number, std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  tell(quiz, "registered " + std::to_string(number) + " " + shown);
}

void tell_question(Quiz& quiz, int k, int n) {
  tell(quiz, "question " + std::to_string(k) + " " + std::to_string(n));
}

void tell_answered(Quiz& quiz, int k) { tell(quiz, "answered " + std::to_string(k)); }

void tell_finished(Quiz& quiz, int points, int best, int mark) {
  tell(quiz, "finished " + std::to_string(points) + " " + std::to_string(best) + " " + std::to_string(mark));
}

void tell_ended(Quiz& quiz) { tell(quiz, "ended"); }

}  // namespace quiz
