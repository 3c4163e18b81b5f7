#include "pcweb/teacher/class_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <utility>
#include <vector>

namespace pcweb {

namespace {

// The register, the test and the sheets ("12.tes"): what the results read.
bool result_file(std::string_view name) {
  if (name == "ziaci.txt" || name == kClassTest) return true;
  return name.size() > 4 && name.substr(name.size() - 4) == ".tes";
}

}  // namespace

std::string class_signature(const std::filesystem::path& class_dir) {
  const int dir = open(class_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {};
  DIR* listing = fdopendir(dir);
  if (listing == nullptr) {
    close(dir);
    return {};
  }
  std::vector<std::string> entries;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!result_file(name)) continue;
    struct stat st {};
    // The entry itself: a link is never followed from here.
    if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(std::string(name) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
                      ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  closedir(listing);
  std::sort(entries.begin(), entries.end());
  std::string signature;
  for (const std::string& e : entries) signature += e + "/";
  return signature;
}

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
