// The class files' signature, which decides whether the results kept are
// still the class's: it changes with every file the results read, and with
// nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pcweb/teacher/class_check.h"
#include "testing/files.h"

namespace pcweb {
namespace {

namespace fs = std::filesystem;

TEST(ClassSignature, ChangesWithTheFilesTheResultsRead) {
  const fs::path dir = pty_test::make_temp_dir("pcweb_signature");
  pty_test::write_file(dir / "kvizuj.cfg", "test\n");
  pty_test::write_file(dir / "ziaci.txt", "1 Eva\n");
  pty_test::write_file(dir / "1.tes", "Eva\n");
  const std::string before = class_signature(dir);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(class_signature(dir), before);

  pty_test::write_file(dir / "poznamky.txt", "not the class's\n");
  fs::create_directory(dir / "stara_hodina");
  EXPECT_EQ(class_signature(dir), before) << "other files change nothing";

  const struct {
    const char* file;
    const char* append;
  } changes[] = {{"1.tes", "1 2\n"}, {"ziaci.txt", "2 Jan\n"}, {"2.tes", "Jan\n"}, {"kvizuj.cfg", "+\n"}};
  std::string last = before;
  for (const auto& c : changes) {
    std::ofstream(dir / c.file, std::ios::app) << c.append;
    const std::string now = class_signature(dir);
    EXPECT_NE(now, last) << c.file;
    last = now;
  }
  fs::remove(dir / "2.tes");
  EXPECT_NE(class_signature(dir), last) << "a sheet gone";
  EXPECT_EQ(class_signature(dir / "none"), "") << "no directory";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pcweb
