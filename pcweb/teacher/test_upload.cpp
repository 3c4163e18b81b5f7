// The uploaded test: read, checked, stored.
#include "pcweb/teacher/test_upload.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "pcweb/net/random.h"
#include "pcweb/teacher/class_check.h"
#include "quizkit/class_results.h"
#include "quizkit/convert.h"
#include "quizkit/files.h"
#include "quizkit/listing.h"

namespace pcweb {

namespace {

// Built at the first call and shared by the later ones.
const quizkit::OutputCharset& utf8() {
  static const quizkit::OutputCharset charset("UTF-8");
  return charset;
}

}  // namespace

TestBytes test_as_cp852(std::string_view uploaded) {
  TestBytes out;
  quizkit::Utf8Evidence evidence;
  evidence.feed(uploaded);
  // Plain ASCII has no byte above 0x7F, so it too passes through here unchanged.
  if (!evidence.is_utf8()) {
    out.ok = true;
    out.cp852 = uploaded;
    return out;
  }
  out.was_utf8 = true;
  quizkit::Converted converted = quizkit::to_cp852(uploaded);
  for (const quizkit::ConvertProblem& p : converted.problems) {
    out.problems += std::string(kClassTest) + ":" + std::to_string(p.line) + ": " + p.message + "\n";
  }
  out.ok = converted.problems.empty();
  // Bytes are handed over only when every character had its place; otherwise cp852 stays empty.
  if (out.ok) out.cp852 = std::move(converted.bytes);
  return out;
}

// Writes the bytes to a scratch file and runs quizkit's check on it. A failure to write or read
// leaves usable false, with the reason in text.
BytesCheck check_test_bytes(std::string_view cp852) {
  BytesCheck check;
  // A private folder for the check's file, removed with it.
  const quizkit::ScratchDir folder("pcweb-check");
  const std::string checked = folder.path() + "/" + kClassTest;
  if (folder.path().empty() || quizkit::write_regular_file(checked, cp852) != 0) {
    check.text = "Test sa nedá skontrolovať: dočasný súbor sa nedá zapísať.\n";
    return check;
  }
  try {
    const quizkit::CheckResult result = quizkit::check_test(checked);
    check.usable = result.loaded;
    check.problems = !result.problems.empty();
    check.text = quizkit::check_listing(result, kClassTest, utf8());
  } catch (const quizkit::ReadFailure& failure) {
    check.text = std::string(kClassTest) + ": " + quizkit::failure_text(failure.number) + "\n";
  }
  return check;
}

// Works relative to the open folder, so each step acts on the same directory even if its path is
// renamed meanwhile. A failure after the new file is made removes that file and leaves the old
// test untouched.
std::string store_class_test(const std::filesystem::path& class_dir, std::string_view cp852) {
  const int dir = open(class_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return "priečinok triedy sa nedá otvoriť: " + quizkit::errno_text(errno);
  // The old test's rights go to the new one.
  mode_t mode = 0644;
  struct stat old {};
  // The link itself is looked at, not its target. When there is no old test, the call fails and
  // mode stays 0644.
  if (fstatat(dir, kClassTest, &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(old.st_mode)) {
      close(dir);
      return std::string(kClassTest) +
             " v priečinku triedy nie je obyčajný súbor (je to odkaz alebo priečinok): "
             "nenahradí sa";
    }
    // Keeps the permission bits alone: 0100640 gives 0640.
    mode = old.st_mode & 0777;
  }
  std::array<unsigned char, 8> noise{};
  random_bytes(noise);
  std::string name = std::string(".") + kClassTest + ".novy-";
  // One hex digit from the low half of each byte, 0xa7 giving 7, so eight digits in all. O_EXCL
  // below refuses a name already taken.
  for (const unsigned char b : noise) name += "0123456789abcdef"[b % 16];
  const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    // Saved before close(), which may change errno.
    const int error = errno;
    close(dir);
    return "nový test sa nedá zapísať: " + quizkit::errno_text(error);
  }
  // A umask of 077 would have cut 0644 down to 0600 at the opening.
  fchmod(fd, mode);  // whatever the umask
  // Synced before the rename, or a crash could leave the test's name on a file whose bytes never
  // reached the disk.
  bool done = quizkit::write_all(fd, cp852) && fsync(fd) == 0;
  int error = errno;
  // A failed close() counts as a failed write, but does not replace an earlier error.
  if (close(fd) != 0 && done) {
    done = false;
    error = errno;
  }
  if (done && renameat(dir, name.c_str(), dir, kClassTest) != 0) {
    done = false;
    error = errno;
  }
  if (!done) {
    // Only the file this call made, never the test.
    unlinkat(dir, name.c_str(), 0);
    close(dir);
    return "nový test sa nedá zapísať: " + quizkit::errno_text(error);
  }
  // The rename is a change to the folder, so the folder is synced as well.
  fsync(dir);
  close(dir);
  return {};
}

}  // namespace pcweb
