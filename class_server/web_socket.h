// A page's WebSocket, over TCP or over TLS alike: what the sessions of a
// player's page and of the teacher's use of it, one message at a time each way.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace klackk::class_server {

using Request = boost::beast::http::request<boost::beast::http::string_body>;

class WebSocket {
public:
    using Done = std::function<void(const boost::system::error_code&, std::size_t)>;
    virtual ~WebSocket() = default;

    // The WebSocket handshake in answer to the request, with the page's
    // bounds: the largest message, and the pings of a page that sends nothing.
    // `accepted` once it is done; a handshake that fails ends the connection,
    // and what `accepted` holds is let go.
    virtual void accept(const Request& request, std::function<void()> accepted) = 0;
    // The next whole message (no larger than the bound) into `into`.
    virtual void read(boost::beast::flat_buffer& into, Done done) = 0;
    virtual bool gotText() const = 0;
    // `message` stays as it is until `done`.
    virtual void write(std::string_view message, bool binary, Done done) = 0;
    // The closing handshake, then the connection closed.
    virtual void close(boost::beast::websocket::close_code code, std::string_view reason,
                       std::function<void()> done) = 0;
    // The connection closed now, whatever is under way.
    virtual void abort() = 0;
    virtual void setMessageMax(std::size_t bytes) = 0;
    const boost::asio::ip::address& address() const { return address_; }

protected:
    boost::asio::ip::address address_;
};

struct WebSocketBounds {
    std::size_t maxMessageBytes;
    std::chrono::milliseconds handshakeTimeout;
    std::chrono::milliseconds idleTimeout;
};

}  // namespace klackk::class_server
