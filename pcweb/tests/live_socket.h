// The teacher's class list as a script reads it live: a socket shown as
// the teacher's (a login's cookie, or the code as a bearer), its JSON
// messages read with a deadline on every read.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <string>
#include <vector>

namespace pcweb_test {

class LiveSocket {
 public:
  // shown: the header line that shows the teacher ("Cookie: ...", "Authorization: ...").
  LiveSocket(unsigned short port, const std::string& shown);
  // Reads lists until one holds text; false at the deadline (10 s).
  bool wait_for(const std::string& text, std::string& last) { return wait_for_all({text}, last); }
  // Reads lists until one holds every text.
  bool wait_for_all(const std::vector<std::string>& texts, std::string& last);

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
};

}  // namespace pcweb_test
