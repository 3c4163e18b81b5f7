/*
 * Makes class files on a worker and hands each one back through io_. A request is counted in
 * waiting_, made or taken from kept_ on the worker, then posted to io_, where the count drops and
 * the caller's function runs. Neither waiting_ nor kept_ has a lock: each must stay on its own
 * thread.
 */
#include "pcweb/teacher/class_reader.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <utility>

namespace pcweb {

ClassReader::ClassReader(boost::asio::io_context& io, std::filesystem::path class_dir)
    : io_(io), class_dir_(std::move(class_dir)) {}

ClassReader::~ClassReader() { worker_.join(); }

bool ClassReader::read(std::filesystem::path dir, ClassFile file, std::function<void(ClassOutput)> done) {
  if (waiting_ >= kMaxWaiting) return false;
  ++waiting_;
  boost::asio::post(worker_, [this, dir = std::move(dir), file, done = std::move(done)]() mutable {
    ClassOutput out = make(dir, file);
    boost::asio::post(io_, [this, out = std::move(out), done = std::move(done)]() mutable {
      // Given back before done runs, so done may itself call read() and find the place free.
      --waiting_;
      done(std::move(out));
    });
  });
  return true;
}

ClassOutput ClassReader::make(const std::filesystem::path& dir, ClassFile file) {
  // Taken before the files are read: a change during the reading leaves the older signature kept,
  // and the next request reads again.
  std::string signature = class_signature(dir);
  auto kept =
      std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.dir == dir && k.file == file; });
  // A failed reading (a register locked by a registration) is read again.
  if (kept != kept_.end() && kept->out.ok && !signature.empty() && kept->signature == signature) {
    // Moved to the front, so the entry dropped from the back is the one longest unused.
    kept_.splice(kept_.begin(), kept_, kept);
    return kept->out;
  }
  if (kept != kept_.end()) kept_.erase(kept);
  ClassOutput out = class_file(dir, file);
  kept_.push_front(Kept{dir, file, std::move(signature), out});
  if (kept_.size() > kMaxKept) kept_.pop_back();
  return out;
}

}  // namespace pcweb
