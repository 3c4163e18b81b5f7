// Leaving root for the account named on the command line.
#include "pcweb/account.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pcweb {

// Looks the name up in the account database. A null `found` with rc 0 means that no such account
// exists; with any other rc the lookup itself failed.
std::optional<Account> find_account(const std::string& name, std::string& error) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  // ERANGE means the entry did not fit, so the buffer doubles and the lookup repeats: from 16384
  // bytes, six doublings reach 1 MiB. ERANGE at that size is reported as a failed lookup.
  while ((rc = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < 1024U * 1024U) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) {
    error = rc != 0 ? "cannot look up the account " + name + ": " + std::strerror(rc)
                    : "there is no account " + name;
    return std::nullopt;
  }
  // The entry's strings point into `buffer`, which ends with this call, so Account has to hold
  // copies.
  return Account{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir};
}

// An empty result means the request is acceptable. Effective uid 1000 passes with no account or
// with one of uid 1000, but not with uid 1001, as only root can switch.
std::string check_account_request(uid_t effective_uid, const std::optional<Account>& account) {
  if (effective_uid == 0) {
    if (!account) {
      return "started as root, pcweb would run every pupil's program as root: name the account to run as "
             "with --user NAME";
    }
    if (account->uid == 0) return "--user " + account->name + " is root: name an account that is not";
    return {};
  }
  if (account && account->uid != effective_uid) {
    return "--user " + account->name + " needs pcweb started as root (it runs as another account now)";
  }
  return {};
}

// Nothing is rolled back: after false, the groups or ids may have changed already.
bool become_account(const Account& account, std::string& error) {
  const auto failed = [&](const char* step) {
    error =
        std::string("cannot become the account ") + account.name + ": " + step + ": " + std::strerror(errno);
    return false;
  };
  // Neither pcweb nor a program it starts (they inherit it) may gain
  // privileges again through a set-user-ID file.
  const auto no_new_privileges = [&] {
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 || failed("PR_SET_NO_NEW_PRIVS");
  };
  // Nothing to switch here; groups and environment stay as they are.
  if (geteuid() == account.uid && getuid() == account.uid) return no_new_privileges();
  // The groups first: after the user changes, they cannot be changed.
  if (initgroups(account.name.c_str(), account.gid) != 0) return failed("initgroups");
  if (setresgid(account.gid, account.gid, account.gid) != 0) return failed("setresgid");
  // Sets the saved id too, since a saved uid of 0 would let seteuid(0) succeed.
  if (setresuid(account.uid, account.uid, account.uid) != 0) return failed("setresuid");
  // Root must be out of reach now, whatever the kernel's capabilities say.
  if (setuid(0) == 0 || seteuid(0) == 0 || (account.gid != 0 && setgid(0) == 0) || getuid() != account.uid ||
      geteuid() != account.uid || getgid() != account.gid || getegid() != account.gid) {
    error = "cannot become the account " + account.name + ": root could still be had back";
    return false;
  }
  setenv("HOME", account.home.c_str(), 1);
  setenv("USER", account.name.c_str(), 1);
  setenv("LOGNAME", account.name.c_str(), 1);
  return no_new_privileges();
}

}  // namespace pcweb
