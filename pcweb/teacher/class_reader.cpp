#include "pcweb/teacher/class_reader.h"

#include <boost/asio/post.hpp>
#include <utility>

namespace pcweb {

ClassReader::ClassReader(boost::asio::io_context& io, std::filesystem::path class_dir)
    : io_(io), class_dir_(std::move(class_dir)) {}

ClassReader::~ClassReader() { worker_.join(); }

bool ClassReader::read(ClassFile file, std::function<void(ClassOutput)> done) {
  if (waiting_ >= kMaxWaiting) return false;
  ++waiting_;
  boost::asio::post(worker_, [this, file, done = std::move(done)]() mutable {
    ClassOutput out = make(file);
    boost::asio::post(io_, [this, out = std::move(out), done = std::move(done)]() mutable {
      --waiting_;
      done(std::move(out));
    });
  });
  return true;
}

ClassOutput ClassReader::make(ClassFile file) {
  std::optional<Kept>& kept = kept_.at(static_cast<std::size_t>(file));
  std::string signature = class_signature(class_dir_);
  // A failed reading (a register locked by a registration) is read again.
  if (kept && kept->out.ok && !signature.empty() && kept->signature == signature) return kept->out;
  ClassOutput out = class_file(class_dir_, file);
  kept = Kept{std::move(signature), out};
  return out;
}

}  // namespace pcweb
