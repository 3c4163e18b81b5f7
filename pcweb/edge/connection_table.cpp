// Which HTTP connection gives way to a new one.
#include "pcweb/edge/connection_table.h"

#include <algorithm>

namespace pcweb {

std::size_t ConnectionTable::total_limit(int max_sessions) {
  // Negative settings become 0 before the cast, which would otherwise wrap them to a huge size.
  // 100 sessions give 512, 300 give 600.
  return std::max(kMaxConnections, 2 * static_cast<std::size_t>(std::max(max_sessions, 0)));
}

std::size_t ConnectionTable::address_limit(int max_sessions_per_address, std::size_t total) {
  // With a total of 512, 5 programs per address give 32 and 20 give 80.
  return std::min(
      total, std::max(kMaxPerAddress, 4 * static_cast<std::size_t>(std::max(max_sessions_per_address, 0))));
}

std::optional<ConnectionTable::Id> ConnectionTable::oldest_waiting(const std::string& address,
                                                                   const InHand& in_hand, Id except) const {
  const auto it = by_address_.find(address);
  if (it == by_address_.end()) return std::nullopt;
  // The list runs from oldest to newest, so the first match is the oldest. in_hand may be empty,
  // and is asked only about connections marked waiting.
  for (const Connection& c : it->second) {
    if (c.waiting && c.id != except && !(in_hand && in_hand(c.id))) return c.id;
  }
  return std::nullopt;
}

// Keeps both maps and the total in step; the id must not be in the table yet.
void ConnectionTable::enter(Id id, const std::string& address, bool waiting) {
  by_address_[address].push_back({id, waiting});
  address_of_[id] = address;
  ++total_;
}

ConnectionTable::Admission ConnectionTable::open(Id id, const std::string& address, bool capped,
                                                 const InHand& in_hand) {
  Admission answer;
  if (capped && count(address) >= max_per_address_) {
    answer.close = oldest_waiting(address, in_hand);
  } else if (total_ >= max_total_) {
    // On a tie the address that sorts first in the map gives way.
    const auto most =
        std::max_element(by_address_.begin(), by_address_.end(),
                         [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    if (most != by_address_.end()) answer.close = oldest_waiting(most->first, in_hand);
  } else {
    answer.accepted = true;
  }
  if (answer.close) {
    // Leaves the table before the new one enters, so the total does not grow. The caller still has
    // to close the connection named in the answer.
    close(*answer.close);
    answer.accepted = true;
  }
  if (answer.accepted) enter(id, address, true);
  return answer;
}

std::optional<ConnectionTable::Id> ConnectionTable::move(Id id, const std::string& address,
                                                         const InHand& in_hand) {
  const auto at = address_of_.find(id);
  if (at == address_of_.end() || at->second == address) return std::nullopt;
  bool waiting = false;
  for (const Connection& c : by_address_[at->second]) {
    if (c.id == id) waiting = c.waiting;
  }
  // Taken out first, so it no longer counts anywhere when the new address's limit is checked. It
  // re-enters at the end of that list, as its newest.
  close(id);
  std::optional<Id> give_way;
  if (count(address) >= max_per_address_) give_way = oldest_waiting(address, in_hand, id);
  if (give_way) close(*give_way);
  enter(id, address, waiting);
  return give_way;
}

void ConnectionTable::set_waiting(Id id, bool waiting) {
  const auto at = address_of_.find(id);
  if (at == address_of_.end()) return;
  for (Connection& c : by_address_[at->second]) {
    if (c.id == id) c.waiting = waiting;
  }
}

void ConnectionTable::close(Id id) {
  const auto at = address_of_.find(id);
  if (at == address_of_.end()) return;
  auto& list = by_address_[at->second];
  list.remove_if([id](const Connection& c) { return c.id == id; });
  // Dropping empty lists keeps the map to addresses with open connections. This must come before
  // the erase below, which destroys the string used here as key.
  if (list.empty()) by_address_.erase(at->second);
  address_of_.erase(at);
  --total_;
}

std::size_t ConnectionTable::count(const std::string& address) const {
  // Uses find, as operator[] would add an empty list for each address asked about.
  const auto it = by_address_.find(address);
  return it == by_address_.end() ? 0 : it->second.size();
}

}  // namespace pcweb
