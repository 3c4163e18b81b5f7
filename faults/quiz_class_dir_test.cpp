// quiz in a directory that a whole class shares, against a pupil who wants
// to cause trouble: links to files elsewhere, FIFOs, files in the way of a
// new answer sheet, a register locked for good, numbers at the end of the
// range, and several accounts of one group.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "faults/quiz_fixture.h"
#include "testing/files.h"

namespace faults {
namespace {

const std::string kNotes = "Poznamky ucitela: spravne odpovede su b a Dunaj.\n";

// Something a pupil leaves under a name in the class directory; `outside`
// holds the teacher's notes.txt.
struct Hostile {
  const char* what;
  void (*make)(const fs::path& at, const fs::path& outside);
};
const Hostile kLinkElsewhere{"a link to a file elsewhere", [](const fs::path& at, const fs::path& outside) {
                               fs::create_symlink(outside / "notes.txt", at);
                             }};
const Hostile kLinkToNothing{"a link to no file yet", [](const fs::path& at, const fs::path& outside) {
                               fs::create_symlink(outside / "new.txt", at);
                             }};
const Hostile kLinkToDevice{"a link to a device that never ends",
                            [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }};
const Hostile kFifo{"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0666); }};
const Hostile kDirectory{"a directory",
                         [](const fs::path& at, const fs::path&) { fs::create_directory(at); }};
const Hostile kOpenSheet{"a sheet anyone may write", [](const fs::path& at, const fs::path&) {
                           pty_test::write_file(at, "Cyril\n1 1\n");
                           fs::permissions(at, fs::perms::all);
                         }};

class QuizClassDir : public QuizFaultTest {
 protected:
  void SetUp() override {
    QuizFaultTest::SetUp();
    outside_ = pty_test::make_temp_dir("quiz_outside");
    pty_test::write_file(outside_ / "notes.txt", kNotes);
  }
  void TearDown() override {
    fs::remove_all(outside_);
    QuizFaultTest::TearDown();
  }

  // A fresh class directory holding the test and what the case puts there.
  void fresh() const {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    put("kvizuj.cfg", kTest);
  }
  void leave(const Hostile& h, const std::string& name) const {
    h.make(dir_ / name, outside_);
    ASSERT_NE(fs::symlink_status(dir_ / name).type(), fs::file_type::not_found) << h.what;
  }

  // The names in the class directory.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.insert(entry.path().filename().string());
    return found;
  }

  // The whole test: b, then Dunaj, 7 points; back at the menu, then the end.
  static void take_test(PtySession& s, const std::string& name) {
    to_name_prompt(s);
    s.send(name + "\r");
    ASSERT_TRUE(row_is(s, 6, question_row(1, 2))) << s.screen_text();
    s.send("b");
    ASSERT_TRUE(row_is(s, 6, question_row(2, 2))) << s.screen_text();
    s.send("Dunaj\r");
    ASSERT_TRUE(row_is(s, 22, kPrompt)) << s.screen_text();
    s.send("\r");
    ASSERT_TRUE(row_is(s, 7, "         1. Spusti test")) << s.screen_text();
  }
  static std::string sheet_of(const std::string& name) { return name + "\n1 2\n2 Dunaj\n7\n"; }

  // The run ended with run-time error `status` naming `file`, the terminal
  // restored.
  static void expect_error(PtySession& s, int status, const std::string& reason, const std::string& file) {
    expect_end(s, status);
    const std::string line = "Runtime error " + std::to_string(status) + ": " + reason + ": " + file;
    EXPECT_NE(s.raw_output().find(line), std::string::npos) << s.raw_output();
  }

  fs::path outside_;
};

// Whatever bears the name of the next sheet stays as it is, and the pupil
// gets the next free number, on the register line and the sheet alike.
TEST_F(QuizClassDir, ANameInTheWayOfANewSheetIsPassedOver) {
  for (const Hostile& h : {kLinkElsewhere, kLinkToNothing, kFifo, kDirectory, kOpenSheet}) {
    SCOPED_TRACE(h.what);
    fresh();
    put("ziaci.txt", "1 Ada\n2 Bob\n");
    leave(h, "3.tes");
    const auto status_before = fs::symlink_status(dir_ / "3.tes").type();

    auto s = start(QUIZ_PATH);
    take_test(*s, "Eva");
    s->send("3");
    expect_end(*s, 0);
    EXPECT_EQ(get("ziaci.txt"), "1 Ada\n2 Bob\n4 Eva\n");
    EXPECT_EQ(get("4.tes"), sheet_of("Eva"));
    EXPECT_EQ(fs::symlink_status(dir_ / "3.tes").type(), status_before);
    if (status_before == fs::file_type::regular) {
      EXPECT_EQ(get("3.tes"), "Cyril\n1 1\n");
    }
    EXPECT_EQ(pty_test::read_file(outside_ / "notes.txt"), kNotes);
    EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
  }
}

// A register that is no regular file ends the run with run-time error 5
// naming it, at once, whether a pupil registers or the results are looked
// at; nothing elsewhere changes and no sheet is made.
TEST_F(QuizClassDir, ARegisterThatIsNoFileEndsWithRuntimeError5) {
  for (const Hostile& h : {kLinkElsewhere, kLinkToNothing, kLinkToDevice, kFifo}) {
    for (const char* menu_key : {"1", "2"}) {
      SCOPED_TRACE(std::string(h.what) + ", menu key " + menu_key);
      fresh();
      leave(h, "ziaci.txt");
      const std::set<std::string> before = names();

      auto s = start(QUIZ_PATH);
      if (*menu_key == '1') {
        to_name_prompt(*s);
        s->send("Eva\r");
      } else {
        ASSERT_TRUE(row_is(*s, 7, "         1. Spusti test")) << s->screen_text();
        s->send("2");
      }
      expect_error(*s, 5, "access denied", "ziaci.txt");
      EXPECT_EQ(names(), before);
      EXPECT_EQ(pty_test::read_file(outside_ / "notes.txt"), kNotes);
      EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
    }
  }
}

// The sheet of a pupil chosen in the results browser that is no regular
// file: run-time error 5 naming it, never a wait.
TEST_F(QuizClassDir, AChosenSheetThatIsNoFileEndsWithRuntimeError5) {
  for (const Hostile& h : {kLinkElsewhere, kLinkToDevice, kFifo}) {
    SCOPED_TRACE(h.what);
    fresh();
    put("ziaci.txt", "1 Ada\n2 Bob\n");
    put("1.tes", sheet_of("Ada"));
    leave(h, "2.tes");
    auto s = start(QUIZ_PATH);
    ASSERT_TRUE(row_is(*s, 7, "         1. Spusti test")) << s->screen_text();
    s->send("2");
    ASSERT_TRUE(row_is(*s, 8, "          2. Bob")) << s->screen_text();
    s->send("2");
    expect_error(*s, 5, "access denied", "2.tes");
  }
}

// Numbers run out at 32767: the last one is given, and after it the run ends
// with a run-time error naming the register, having written nothing.
TEST_F(QuizClassDir, NoNumberLeftEndsTheRunWithoutWritingAnything) {
  struct Case {
    const char* what;
    std::string reg;
    std::vector<std::string> sheets;
    int number;  // 0: none left
  };
  const Case cases[] = {
      {"the last number", "32766 X\n", {}, 32767},
      {"the last number taken", "32767 X\n", {}, 0},
      {"the sheets up to the last number there", "32765 X\n", {"32766.tes", "32767.tes"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    put("ziaci.txt", c.reg);
    for (const std::string& sheet : c.sheets) put(sheet, "Y\n0\n");
    const std::set<std::string> before = names();

    auto s = start(QUIZ_PATH);
    if (c.number != 0) {
      take_test(*s, "Eva");
      EXPECT_EQ(get("ziaci.txt"), c.reg + std::to_string(c.number) + " Eva\n");
      EXPECT_EQ(get(std::to_string(c.number) + ".tes"), sheet_of("Eva"));
      continue;
    }
    to_name_prompt(*s);
    s->send("Eva\r");
    expect_error(*s, 101, "no free pupil number", "ziaci.txt");
    EXPECT_EQ(get("ziaci.txt"), c.reg);
    EXPECT_EQ(names(), before);
    for (const std::string& sheet : c.sheets) EXPECT_EQ(get(sheet), "Y\n0\n");
  }
}

// A register another program holds locked for good: the run waits its
// bounded time (about 10 s), then ends with run-time error 5 naming the
// register, and nothing is written.
TEST_F(QuizClassDir, ARegisterLockedForGoodEndsTheWaitWithRuntimeError5) {
  fresh();
  put("ziaci.txt", "1 Ada\n");
  const int fd = ::open((dir_ / "ziaci.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  auto s = start(QUIZ_PATH);
  to_name_prompt(*s);
  s->send("Eva\r");
  ASSERT_TRUE(s->wait_until_sleeping()) << "quiz does not wait for the lock";
  EXPECT_EQ(s->text_at(10, 6, 21), "Zadaj svoje meno: Eva");
  EXPECT_EQ(s->wait_exit(std::chrono::seconds{15}), 5) << "the wait has no end";
  expect_error(*s, 5, "locked by another program", "ziaci.txt");
  ::close(fd);
  EXPECT_EQ(get("ziaci.txt"), "1 Ada\n");
  EXPECT_FALSE(has("2.tes"));
}

// Two pupils with accounts of their own in one group take the test in a
// set-group-ID directory: whatever their umask, the second can enter the
// register that the first made, both get correct sheets, and each can read
// the other's results in the browser; others get nothing.
TEST_F(QuizClassDir, TwoAccountsOfOneGroupShareASetGroupIdDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the pupils as accounts of their own";
  constexpr gid_t kClass = 45000;
  const PtySession::Account ada{45001, 45001, {45001, kClass}};
  const PtySession::Account bob{45002, 45002, {45002, kClass}};
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);

  // Without and with the sticky bit, which keeps a pupil from removing or
  // renaming another's files.
  for (const mode_t mode : {02770U, 03770U}) {
    SCOPED_TRACE(mode);
    const fs::path class_dir = dir_ / "trieda";
    fs::remove_all(class_dir);
    fs::create_directory(class_dir);
    ASSERT_EQ(::chown(class_dir.c_str(), 0, kClass), 0);
    ASSERT_EQ(::chmod(class_dir.c_str(), mode), 0);
    pty_test::write_file(class_dir / "kvizuj.cfg", kTest);

    const auto run_as = [&](const PtySession::Account& account, mode_t umask) {
      PtySession::Options o = options(QUIZ_PATH);
      o.cwd = class_dir.string();
      o.account = account;
      o.umask = umask;
      return std::make_unique<PtySession>(o);
    };
    auto first = run_as(ada, 077);
    take_test(*first, "Ada");
    auto second = run_as(bob, 022);
    take_test(*second, "Bob");
    // Bob looks at Ada's results.
    second->send("2");
    ASSERT_TRUE(row_is(*second, 7, "          1. Ada")) << second->screen_text();
    second->send("1");
    ASSERT_TRUE(row_is(*second, 7, "         Pocet bodov : 3 z 7")) << second->screen_text();
    for (auto* s : {first.get(), second.get()}) {
      s->send("\r\r3");
      expect_end(*s, 0);
    }

    EXPECT_EQ(pty_test::read_file(class_dir / "ziaci.txt"), "1 Ada\n2 Bob\n");
    EXPECT_EQ(pty_test::read_file(class_dir / "1.tes"), sheet_of("Ada"));
    EXPECT_EQ(pty_test::read_file(class_dir / "2.tes"), sheet_of("Bob"));
    struct Expect {
      const char* name;
      uid_t owner;
      mode_t mode;
    };
    for (const Expect& e : {Expect{"ziaci.txt", ada.uid, 0660}, Expect{"1.tes", ada.uid, 0640},
                            Expect{"2.tes", bob.uid, 0640}}) {
      struct stat st {};
      ASSERT_EQ(::stat((class_dir / e.name).c_str(), &st), 0) << e.name;
      EXPECT_EQ(st.st_uid, e.owner) << e.name;
      EXPECT_EQ(st.st_gid, kClass) << e.name;
      EXPECT_EQ(st.st_mode & 07777, e.mode) << e.name;
    }
  }
}

}  // namespace
}  // namespace faults
