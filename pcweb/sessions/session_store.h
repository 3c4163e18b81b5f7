// The sessions a browser may come back to, by their tokens: a token is
// the only thing that reattaches a socket to a running program, so it is
// long, random, compared in constant time and never written to the log.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pcweb {

class Session;

// A fresh token: 192 bits from the kernel, in base64url (32 characters).
std::string new_session_token();

// At most one entry per session: bounded by --max-sessions.
class SessionStore {
 public:
  // Keeps the session under a fresh token, which it returns.
  std::string add(const std::shared_ptr<Session>& session);
  void remove(const std::string& token);
  // The session under the token, if it still runs; every entry is compared,
  // each in constant time, so the time taken tells nothing of the token.
  std::shared_ptr<Session> find(std::string_view token) const;

 private:
  struct Entry {
    std::string token;
    std::weak_ptr<Session> session;
  };
  std::vector<Entry> entries_;
};

}  // namespace pcweb
