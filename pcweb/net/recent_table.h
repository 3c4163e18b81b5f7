// A bounded table by peer address (or any key a client chooses): what the
// server remembers of clients, never more than its capacity.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace pcweb {

// A table of at most `capacity` entries by peer address that, when full,
// forgets the entry used least recently to make room: a flood of addresses
// costs nobody but the flood its entry, and no two peers ever share one.
template <class Value>
class RecentTable {
 public:
  explicit RecentTable(std::size_t capacity) : capacity_(capacity) {}
  // The entry of the peer, made fresh when there is none, and now the most recent.
  Value& touch(const std::string& peer) {
    if (const auto it = entries_.find(peer); it != entries_.end()) {
      order_.splice(order_.begin(), order_, it->second.place);
      return it->second.value;
    }
    if (entries_.size() >= capacity_) {
      entries_.erase(order_.back());
      order_.pop_back();
    }
    order_.push_front(peer);
    return entries_.emplace(peer, Entry{Value{}, order_.begin()}).first->second.value;
  }
  // The entry of the peer, if it has one; looking does not make it recent.
  const Value* find(const std::string& peer) const {
    const auto it = entries_.find(peer);
    return it == entries_.end() ? nullptr : &it->second.value;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Value value;
    std::list<std::string>::iterator place;
  };
  std::size_t capacity_;
  std::list<std::string> order_;  // most recent first
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace pcweb
