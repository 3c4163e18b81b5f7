/*
 * Hands out random tokens for sessions and turns a token back into its session while that session
 * is alive. Entries hold sessions weakly, so being listed here keeps none alive.
 */
#include "pcweb/sessions/session_store.h"

#include <algorithm>
#include <array>

#include "pcweb/net/random.h"
#include "pcweb/net/request_text.h"

namespace pcweb {

std::string new_session_token() {
  std::array<unsigned char, 24> bytes{};
  random_bytes(bytes);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token;
  // Three bytes make 24 bits, read from the top as four 6-bit characters, so 24 bytes give 32
  // characters with no padding.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned v =
        (unsigned{bytes.at(i)} << 16U) | (unsigned{bytes.at(i + 1)} << 8U) | unsigned{bytes.at(i + 2)};
    for (int shift = 18; shift >= 0; shift -= 6)
      token += kAlphabet[(v >> static_cast<unsigned>(shift)) & 63U];
  }
  return token;
}

std::string SessionStore::add(const std::shared_ptr<Session>& session) {
  Entry entry{new_session_token(), session};
  std::string token = entry.token;
  entries_.push_back(std::move(entry));
  return token;
}

void SessionStore::remove(const std::string& token) {
  std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

std::shared_ptr<Session> SessionStore::find(std::string_view token) const {
  std::shared_ptr<Session> found;
  for (const Entry& e : entries_) {
    // lock() gives null once the session is destroyed, as for an unknown token.
    if (codes_match(e.token, token)) found = e.session.lock();
  }
  return found;
}

}  // namespace pcweb
