/*
 * Opens the listening socket and keeps one accept waiting on the io_context, each completion
 * starting the next. Listening and accepting are separate steps, so the port is known, and clients
 * can queue in the system, before acceptFor names the server that takes them. The handlers hold a
 * bare `this`, so the Listener must outlive them.
 */
#include "class_server/listener.h"

#include <cerrno>

#include "class_server/connection.h"
#include "class_server/server.h"

namespace klackk::class_server {

Listener::Listener(boost::asio::io_context& io) : acceptor_(io), retry_(io) {}

std::string Listener::listen(const std::string& address, std::uint16_t port) {
    boost::system::error_code error;
    const auto listening = boost::asio::ip::make_address(address, error);
    if (error) return address + " is not an address";
    const boost::asio::ip::tcp::endpoint endpoint(listening, port);
    acceptor_.open(endpoint.protocol(), error);
    // Each step runs only if those before it went well, so the message returned is that of the
    // first failure.
    if (!error) acceptor_.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error) return error.message();
    return {};
}

// Asks the socket itself, so a listen on port 0 gives the port that the system chose; without a
// bound socket the answer is 0.
std::uint16_t Listener::port() const {
    boost::system::error_code error;
    return acceptor_.local_endpoint(error).port();
}

void Listener::acceptFor(Server& server) {
    server_ = &server;
    accept();
}

void Listener::close() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
}

void Listener::accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
        // An accept that had already completed when close() ran arrives without operation_aborted;
        // the is_open() test stops that one.
        if (error == boost::asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (error) {
            // Out of files: the connections there end within their limits.
            if (error.value() == EMFILE || error.value() == ENFILE || error.value() == ENOBUFS ||
                error.value() == ENOMEM) {
                // The waiting connection would make a new accept fail again at once, so trying
                // without a pause would spin.
                retry_.expires_after(std::chrono::milliseconds(50));
                retry_.async_wait([this](const boost::system::error_code& waited) {
                    if (!waited) accept();
                });
                return;
            }
            accept();
            return;
        }
        // A connection beyond the limit is taken and closed at once, not left in the system's
        // queue; accepting goes on in either case.
        if (server_->connections >= server_->maxConnections || server_->stopping) {
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            serveConnection(*server_, std::move(socket));
        }
        accept();
    });
}

}  // namespace klackk::class_server
