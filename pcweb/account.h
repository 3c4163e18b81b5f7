// The account pcweb runs its programs as. Started as root, it binds its
// port first, then becomes the account named by --user for good: its
// groups, its group, its user, its home.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace pcweb {

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::filesystem::path home;
};

// The account of that name from the system's user database; nothing (and
// why in error) when there is none.
std::optional<Account> find_account(const std::string& name, std::string& error);

// Whether the process may go on as it is: root needs an account to become
// (never root itself); anyone else may only name the account it runs as.
// Empty when it may; else what is wrong.
std::string check_account_request(uid_t effective_uid, const std::optional<Account>& account);

// Becomes the account for good: its supplementary groups, its group and
// user (real, effective and saved), HOME, USER and LOGNAME. Then checks
// that root cannot be had back. False, with why in error, when any step
// fails: the caller ends, for running on as root is never an option.
bool become_account(const Account& account, std::string& error);

}  // namespace pcweb
