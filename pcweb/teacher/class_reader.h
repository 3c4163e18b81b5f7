// The class's results read off the server's one thread. quizkit's readers
// over a class directory of 20,000 pupils take seconds: one worker thread
// reads, and the answer comes back to the server's thread. A file made is
// kept with the sizes and times of the class's files it was made from, and
// given again while none of them has changed.
#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "pcweb/teacher/class_check.h"

namespace pcweb {

class ClassReader {
 public:
  // Requests waiting for the worker at once, all files together; beyond,
  // read() refuses the request at once (the teacher asks again).
  static constexpr std::size_t kMaxWaiting = 16;

  ClassReader(boost::asio::io_context& io, std::filesystem::path class_dir);
  // Waits for a reading under way to end.
  ~ClassReader();
  ClassReader(const ClassReader&) = delete;
  ClassReader& operator=(const ClassReader&) = delete;

  // Makes the file (or takes the one kept) on the worker; done then runs on
  // the server's thread. False, and done never runs, past kMaxWaiting.
  bool read(ClassFile file, std::function<void(ClassOutput)> done);

 private:
  struct Kept {
    std::string signature;
    ClassOutput out;
  };
  ClassOutput make(ClassFile file);

  boost::asio::io_context& io_;
  std::filesystem::path class_dir_;
  std::size_t waiting_ = 0;                  // the server's thread's only
  std::array<std::optional<Kept>, 4> kept_;  // the worker's only, by ClassFile
  boost::asio::thread_pool worker_{1};       // last: joined first
};

}  // namespace pcweb
