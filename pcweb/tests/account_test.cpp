// Who pcweb may run as, and which key files it may use: pure decisions.
#include "pcweb/account.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pcweb/edge/tls_context.h"

namespace pcweb {
namespace {

// Started as root, pcweb needs an account other than root to change to. Started as anyone else, it
// may name no account or its own: 1001 may ask for kviz, 1002 may not.
TEST(Account, RootMustNameAnAccountThatIsNotRoot) {
  const Account kviz{"kviz", 1001, 1001, "/var/lib/kviz"};
  const Account root{"root", 0, 0, "/root"};
  const struct {
    uid_t running_as;
    std::optional<Account> user;
    const char* says;  // nullptr: allowed
  } cases[] = {
      {0, std::nullopt, "--user NAME"}, {0, root, "is root"},  {0, kviz, nullptr},
      {1001, std::nullopt, nullptr},    {1001, kviz, nullptr}, {1002, kviz, "needs pcweb started as root"},
  };
  for (const auto& c : cases) {
    // An empty fault means allowed; otherwise only the telling part of the message is compared.
    const std::string fault = check_account_request(c.running_as, c.user);
    if (c.says == nullptr) {
      EXPECT_EQ(fault, "") << c.running_as;
    } else {
      EXPECT_NE(fault.find(c.says), std::string::npos) << c.running_as << ": " << fault;
    }
  }
}

// Relies on the machine's own accounts: root must exist with the home /root.
TEST(Account, AccountsAreFoundByName) {
  std::string error;
  const auto root = find_account("root", error);
  // Stops the test here, as the lines below dereference the result.
  ASSERT_TRUE(root);
  EXPECT_EQ(root->uid, 0U);
  EXPECT_EQ(root->home, "/root");
  EXPECT_FALSE(find_account("no-such-pupil-account", error));
  EXPECT_EQ(error, "there is no account no-such-pupil-account");
}

// Any right of the group or others spoils the key, be it reading (0640, 0604), writing (0620) or
// execution (0610). The folder and the pipe are refused for their type, though their rights are
// the owner's alone.
TEST(TlsKey, OnlyItsOwnerMayReadTheKey) {
  const struct {
    int mode;
    bool usable;
  } cases[] = {{S_IFREG | 0600, true},  {S_IFREG | 0400, true},  {S_IFREG | 0640, false},
               {S_IFREG | 0604, false}, {S_IFREG | 0620, false}, {S_IFREG | 0610, false},
               {S_IFDIR | 0700, false}, {S_IFIFO | 0600, false}};
  for (const auto& c : cases) {
    const std::string fault = key_file_fault("/etc/pcweb/key.pem", c.mode);
    EXPECT_EQ(fault.empty(), c.usable) << std::oct << c.mode << ": " << fault;
  }
  // The refusal must also tell the user how to mend the rights.
  EXPECT_NE(key_file_fault("/k.pem", S_IFREG | 0644).find("chmod 600"), std::string::npos);
}

}  // namespace
}  // namespace pcweb
