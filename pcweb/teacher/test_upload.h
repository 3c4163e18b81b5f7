// A test the teacher uploads (PUT /ucitel/test): its bytes read as UTF-8
// or CP852, checked by quizkit's check before anything is stored, then put
// in place of the class's test atomically (a new file renamed over it).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace pcweb {

// The largest test taken: an upload beyond gets 413 and is not read; a test
// beyond is not copied into a lesson's folder. Real tests are a few
// kilobytes; the quiz's reader itself has no bound.
inline constexpr std::size_t kMaxTestBytes = 1024 * 1024;

// The uploaded bytes as the quiz reads them: a file that is valid UTF-8 and
// holds a byte above 0x7F (a UTF-8 byte order mark counts, and goes) is
// converted by quizkit's converter; any other is CP852 as it is. ok is
// false when a character has no place in CP852: problems says where.
struct TestBytes {
  bool ok = false;
  bool was_utf8 = false;
  std::string cp852;
  std::string problems;  // UTF-8 lines "kvizuj.cfg:LINE: ..."
};
TestBytes test_as_cp852(std::string_view uploaded);

// quizkit's check of CP852 test bytes, made on a file in a private
// temporary folder (TMPDIR) that is removed after. usable: the quiz can
// run the test: it reads the file ("Test sa nedá použiť" on the page
// otherwise) and its mark lines (else it would end with error 106 at the
// start). The slips it passes over ("Test má chyby") leave it usable.
// text: the check as the page shows it, the file named kvizuj.cfg.
struct BytesCheck {
  bool usable = false;
  bool problems = false;
  std::string text;
};
BytesCheck check_test_bytes(std::string_view cp852);

// Puts bytes in place of the class's test: a new file beside it (O_EXCL,
// never through a link), written and synced, renamed over kvizuj.cfg, so
// that a quiz starting meanwhile reads the old test or the new one whole.
// A kvizuj.cfg that is not a regular file (a link, a folder) is left as it
// is and nothing is stored. Empty, or why it failed (Slovak).
std::string store_class_test(const std::filesystem::path& class_dir, std::string_view cp852);

}  // namespace pcweb
