// Which HTTP connection gives way to a new one.
#include "pcweb/edge/connection_table.h"

#include <algorithm>

namespace pcweb {

std::optional<ConnectionTable::Id> ConnectionTable::oldest_waiting(const std::string& address) const {
  const auto it = by_address_.find(address);
  if (it == by_address_.end()) return std::nullopt;
  for (const Connection& c : it->second) {
    if (c.waiting) return c.id;
  }
  return std::nullopt;
}

ConnectionTable::Admission ConnectionTable::open(Id id, const std::string& address) {
  Admission answer;
  if (count(address) >= max_per_address_) {
    answer.close = oldest_waiting(address);
  } else if (total_ >= max_total_) {
    const auto most =
        std::max_element(by_address_.begin(), by_address_.end(),
                         [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    if (most != by_address_.end()) answer.close = oldest_waiting(most->first);
  } else {
    answer.accepted = true;
  }
  if (answer.close) {
    close(*answer.close);
    answer.accepted = true;
  }
  if (answer.accepted) {
    by_address_[address].push_back({id, true});
    address_of_[id] = address;
    ++total_;
  }
  return answer;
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
  if (list.empty()) by_address_.erase(at->second);
  address_of_.erase(at);
  --total_;
}

std::size_t ConnectionTable::count(const std::string& address) const {
  const auto it = by_address_.find(address);
  return it == by_address_.end() ? 0 : it->second.size();
}

}  // namespace pcweb
