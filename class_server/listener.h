// The server's listening socket: every connection it takes is served, as
// long as there is room for one more; a full table of files only delays
// the next.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <string>

namespace klackk::class_server {

struct Server;

class Listener {
public:
    explicit Listener(boost::asio::io_context& io);
    // Binds and listens; what went wrong, or nothing.
    std::string listen(const std::string& address, std::uint16_t port);
    std::uint16_t port() const;
    void acceptFor(Server& server);
    void close();

private:
    void accept();

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    Server* server_ = nullptr;
};

}  // namespace klackk::class_server
