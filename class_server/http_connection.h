// The templates of a connection, over TCP or TLS alike: its requests, and
// the WebSocket it may become. Each kind is built in a file of its own
// (plain_connection.cpp, tls_connection.cpp), which the compiler takes long
// over.
#pragma once

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "class_server/page_session.h"
#include "class_server/server.h"
#include "class_server/teacher_session.h"
#include "class_server/web_socket.h"

namespace klackk::class_server::connection {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
// The sockets themselves, without a layer of timers of their own: the
// connection keeps its deadline, and the WebSocket its own time limits.
using PlainStream = boost::asio::ip::tcp::socket;
using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// The most of a request's head; no request of the site has a body.
inline constexpr std::size_t mostRequestHeadBytes = 8 * 1024;

// Fits a Beast WebSocket stream, over a plain or a TLS socket, to the WebSocket interface, so that
// a session need not know which it has. Beast allows one read and one write under way at a time,
// so the caller begins the next write only after the last one's done has run.
template <class Next>
class BeastWebSocket final : public WebSocket {
public:
    BeastWebSocket(Next&& next, const boost::asio::ip::address& address, WebSocketBounds bounds)
        : socket_(std::move(next)), bounds_(bounds) {
        // Set in the body because address_ belongs to the base class, which an initializer list
        // here cannot reach into.
        address_ = address;
    }

    void accept(const Request& request, std::function<void()> accepted) override {
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = bounds_.handshakeTimeout;
        timeouts.idle_timeout = bounds_.idleTimeout;
        // Beast then pings a connection that has been quiet for half the idle timeout, so a page
        // with nothing to say stays connected as long as it answers.
        timeouts.keep_alive_pings = true;
        socket_.set_option(timeouts);
        socket_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, "klackk-class"); }));
        socket_.read_message_max(bounds_.maxMessageBytes);
        // Each message goes out as one frame instead of being split to fit the write buffer.
        socket_.auto_fragment(false);
        socket_.async_accept(request, [accepted = std::move(accepted)](const boost::system::error_code& error) {
            // After a failed handshake accepted is not run; it is dropped with this handler, and
            // so is whatever it holds.
            if (!error) accepted();
        });
    }

    void read(beast::flat_buffer& into, Done done) override { socket_.async_read(into, std::move(done)); }

    bool gotText() const override { return socket_.got_text(); }

    // The message is not copied: its bytes must stay in place until done runs. The text or binary
    // mark is set first, as it applies to the message begun next.
    void write(std::string_view message, bool binary, Done done) override {
        socket_.binary(binary);
        socket_.async_write(boost::asio::buffer(message.data(), message.size()), std::move(done));
    }

    void close(websocket::close_code code, std::string_view reason, std::function<void()> done) override {
        websocket::close_reason why(code);
        // A close frame holds at most 125 bytes, two of them the code, so a reason may have 123;
        // cutting at 120 keeps within that.
        why.reason.assign(reason.data(), std::min<std::size_t>(reason.size(), 120));
        // Runs done whether or not the close went well, so the caller can rely on it to finish up.
        socket_.async_close(why, [done = std::move(done)](const boost::system::error_code&) { done(); });
    }

    // Ends the connection without a close frame, for when the other end may no longer answer.
    // Reads and writes under way then finish with an error.
    void abort() override {
        boost::system::error_code ignored;
        beast::get_lowest_layer(socket_).shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(socket_).close(ignored);
    }

    void setMessageMax(std::size_t bytes) override { socket_.read_message_max(bytes); }

private:
    websocket::stream<Next> socket_;
    WebSocketBounds bounds_;
};

// "/c/room/?x=1" gives "/c/room/". The result points into the target, so the request must outlive
// it.
inline std::string_view pathOf(std::string_view target) {
    const std::size_t query = target.find_first_of("?#");
    return query == std::string_view::npos ? target : target.substr(0, query);
}

// Runs one connection as a loop: read a request, route it, send the response, and read again if
// the connection is kept. The handlers under way hold the object by shared_ptr, and it is
// destroyed when the last of them is done, so it must be made with make_shared. A single timer,
// armed anew for each step, bounds them all. An upgrade ends the loop by taking the stream away.
template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(Server& server, Stream&& stream, const boost::asio::ip::address& address)
        : server_(server), stream_(std::move(stream)), address_(address), deadline_(server.io) {
        // Counted here and taken back in the destructor, so the count covers the object's whole
        // life; a WebSocket session that took over the stream is not part of it.
        ++server_.connections;
    }
    ~HttpConnection() { --server_.connections; }

    void start() {
        arm(handshakeTimeout());
        // Chosen when compiling, since a plain socket has no async_handshake to call. The request
        // that follows the TLS handshake gets a time limit of its own.
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](const boost::system::error_code& error) {
                                        if (!error) self->readRequest();
                                    });
        } else {
            readRequest();
        }
    }

private:
    // The step under way (the handshake, the request, the response) must
    // be done by then, or the connection is closed.
    void arm(std::chrono::milliseconds limit) {
        // Setting a new time cancels the wait of the step before, whose handler then gets an error
        // and does nothing.
        deadline_.expires_after(limit);
        deadline_.async_wait([self = this->shared_from_this()](const boost::system::error_code& error) {
            if (!error) self->closeNow();
        });
    }

    std::chrono::milliseconds handshakeTimeout() const {
        return std::chrono::milliseconds(server_.settings.handshakeTimeoutMs);
    }

    void readRequest() {
        // A Beast parser reads a single message, so each request needs a new one. buffer_ is kept,
        // as it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(mostRequestHeadBytes);
        // A request that brings a body fails to parse, and the connection closes without a
        // response.
        parser_->body_limit(0);
        arm(handshakeTimeout());
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t) {
                             // This is also the ordinary end of a kept connection, when the
                             // browser closes it between requests.
                             if (error) {
                                 self->closeNow();
                                 return;
                             }
                             self->route(self->parser_->release());
                         });
    }

    // The Host is checked before anything else, so no class or file is looked up for a wrong name.
    // Upgrades come before the method check, and what is left must be a GET or HEAD for a file.
    void route(Request request) {
        const std::string_view host = request[http::field::host];
        if (!server_.addressing.hostAllowed(host)) {
            respondWithText(request, http::status::misdirected_request, "This server is not reached by that name.\n");
            return;
        }
        const std::string_view path = pathOf(request.target());
        std::string_view below;
        // The test for an empty path must come first, as path[0] is read next. A target such as
        // "*" has no leading slash and belongs to no class.
        ClassRoom* room = path.empty() || path[0] != '/' ? nullptr : server_.classAt(path, below);
        if (websocket::is_upgrade(request)) {
            // Browsers let a page of any site open a WebSocket to any other, so the server itself
            // has to compare the Origin.
            if (!server_.addressing.originAllowed(request[http::field::origin], host)) {
                respondWithText(request, http::status::forbidden, "Only the pages of this site may connect.\n");
                return;
            }
            // Nothing below the class's path is a player's page, "teacher/" the teacher's; no
            // other path takes a WebSocket.
            if (room != nullptr && (below.empty() || below == "teacher/")) {
                upgrade(*room, below.empty(), std::move(request));
                return;
            }
            respondWithText(request, http::status::not_found, "Not found.\n");
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            respondWithText(request, http::status::method_not_allowed, "Only GET and HEAD.\n");
            return;
        }
        if (room == nullptr) {
            respondWithText(request, http::status::not_found, "Not found.\n");
            return;
        }
        // "teacher/" is eight characters long, so "teacher/app.js" opens "app.js" in the teacher's
        // site. A shorter path is simply compared whole.
        const bool teachers = below.substr(0, 8) == "teacher/";
        const bool takesGzip = request[http::field::accept_encoding].find("gzip") != std::string_view::npos;
        SiteFile file = teachers ? server_.teacherSite.open(below.substr(8), takesGzip)
                                 : server_.site.open(below, takesGzip);
        if (file.fd < 0) {
            respondWithText(request, http::status::not_found, "Not found.\n");
            return;
        }
        // Passing 0 for the teacher's files leaves out the header that tells a page how many can
        // play.
        respondWithFile(request, std::move(file), teachers ? 0 : room->places().total());
    }

    void upgrade(ClassRoom& room, bool player, Request request) {
        // The stream is about to be moved away, and the WebSocket keeps its own time limits; a
        // deadline left running would still hold this object and act on the emptied stream.
        deadline_.cancel();
        const WebSocketBounds bounds{player ? server_.settings.maxMessageBytes : teacherMessageBytes,
                                     handshakeTimeout(), std::chrono::milliseconds(server_.settings.idleTimeoutMs)};
        if (!player) {
            auto socket = std::make_unique<BeastWebSocket<Stream>>(std::move(stream_), address_, bounds);
            std::make_shared<TeacherSession>(server_, room, std::move(socket))->start(request);
            return;
        }
        if constexpr (std::is_same_v<Stream, PlainStream>) {
            // A player's page goes to a relay: its socket is made anew on the relay's context.
            Relays::Place relay = server_.relays.take();
            // An asio socket stays bound to the context it was made on. So the descriptor is
            // released from this one and assigned to a new socket on the relay's context.
            boost::system::error_code error;
            // Read before the release, after which stream_ has no descriptor to ask.
            const auto protocol = stream_.local_endpoint(error).protocol();
            PlainStream moved(relay.io());
            if (!error) {
                const auto fd = stream_.release(error);
                if (!error) moved.assign(protocol, fd, error);
            }
            // A failure at any of the three steps ends here, since each runs only if the one
            // before went well.
            if (error) {
                closeNow();
                return;
            }
            auto socket = std::make_unique<BeastWebSocket<Stream>>(std::move(moved), address_, bounds);
            auto session = std::make_shared<PageSession>(server_, room, std::move(relay), std::move(socket));
            // Posted, so that the session starts on the relay's context rather than on this one.
            // The handler owns the request and keeps the session alive until then.
            boost::asio::post(session->relayContext(),
                              [session, request = std::move(request)] { session->start(request); });
        } else {
            // A TLS stream stays on the server's context, its page too.
            auto socket = std::make_unique<BeastWebSocket<Stream>>(std::move(stream_), address_, bounds);
            std::make_shared<PageSession>(server_, room, Relays::Place(server_.io, nullptr), std::move(socket))
                ->start(request);
        }
    }

    void setCommonFields(http::response_header<>& response, const Request& request) {
        response.set(http::field::server, "klackk-class");
        response.set("X-Content-Type-Options", "nosniff");
        response.set("Referrer-Policy", "no-referrer");
        response.set("Content-Security-Policy", "frame-ancestors 'none'");
        // A side effect to keep in mind: whoever wants the connection closed must clear keepAlive_
        // after this call, as respondWithText does.
        keepAlive_ = request.keep_alive();
    }

    void respondWithText(const Request& request, http::status status, std::string_view text) {
        auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
        setCommonFields(response->base(), request);
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        if (request.method() != http::verb::head) response->body() = text;
        response->prepare_payload();
        // A HEAD response has no body but states the length a GET would have. This must follow
        // prepare_payload, which has just set the length from the empty body.
        if (request.method() == http::verb::head) response->content_length(text.size());
        // A refused request ends its connection.
        keepAlive_ = false;
        send(response);
    }

    void respondWithFile(const Request& request, SiteFile file, int players) {
        // The two must be equal as whole texts; anything else gets the file in full.
        const bool unchanged = request[http::field::if_none_match] == file.etag;
        http::response_header<> header;
        header.result(unchanged ? http::status::not_modified : http::status::ok);
        header.version(request.version());
        setCommonFields(header, request);
        header.set(http::field::content_type, file.contentType);
        header.set(http::field::cache_control, "no-cache");
        header.set(http::field::etag, file.etag);
        header.set(http::field::vary, "Accept-Encoding");
        if (file.gzipped) header.set(http::field::content_encoding, "gzip");
        // The page finds out from this that the server plays for it, and with how many.
        if (players > 0) header.set("X-Klackk-Players", std::to_string(players));
        beast::file_posix opened;
        // From here on opened owns the descriptor and closes it on every way out, including HEAD
        // and an unchanged file, where nothing is read.
        opened.native_handle(file.fd);
        if (request.method() == http::verb::head || unchanged) {
            auto response = std::make_shared<http::response<http::empty_body>>(std::move(header));
            // HEAD tells the file's size; a 304 response leaves the length out.
            if (!unchanged) response->content_length(file.size);
            send(response);
            return;
        }
        auto response = std::make_shared<http::response<http::file_body>>(std::move(header));
        boost::system::error_code error;
        // Hands the file to the body, which asks for its size and can fail there. The header moved
        // into this response is then given up and a plain text one sent instead.
        response->body().reset(std::move(opened), error);
        if (error) {
            respondWithText(request, http::status::internal_server_error, "The file could not be read.\n");
            return;
        }
        response->prepare_payload();
        send(response);
    }

    template <class Response>
    void send(const std::shared_ptr<Response>& response) {
        // Once the server is stopping, this response is the connection's last, even if the browser
        // asked to keep it.
        response->keep_alive(keepAlive_ && !server_.stopping);
        // The limit covers the whole response, not each part of it: a page that takes longer to
        // receive a file is cut off.
        arm(std::chrono::milliseconds(server_.settings.stalledPageMs));
        // async_write keeps only a reference to the response, so the handler holds the shared_ptr
        // until the write is done.
        http::async_write(stream_, *response,
                          [self = this->shared_from_this(), response](const boost::system::error_code& error,
                                                                     std::size_t) {
                              if (error || !response->keep_alive()) {
                                  self->closeNow();
                                  return;
                              }
                              self->readRequest();
                          });
    }

    // May be called again on a closed socket, as the errors are ignored. Closing makes the
    // operations under way end with an error, and as their handlers go, so does the last hold on
    // this object. Over TLS the socket is closed directly, without a TLS goodbye.
    void closeNow() {
        boost::system::error_code ignored;
        deadline_.cancel();
        beast::get_lowest_layer(stream_).shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream_).close(ignored);
    }

    // A bare reference, used even in the destructor, so the server must outlive each connection.
    Server& server_;
    Stream stream_;
    boost::asio::ip::address address_;
    // The number is the most the buffer may grow to, not a size set aside at the start.
    beast::flat_buffer buffer_{mostRequestHeadBytes};
    std::optional<http::request_parser<http::string_body>> parser_;
    bool keepAlive_ = false;
    boost::asio::steady_timer deadline_;
};


// Serves a connection of that kind from its start.
template <class Stream>
void serve(Server& server, Stream&& stream, const boost::asio::ip::address& address) {
    // No pointer is kept here: from start on, the pending handlers alone keep the connection
    // alive.
    std::make_shared<HttpConnection<Stream>>(server, std::move(stream), address)->start();
}

}  // namespace klackk::class_server::connection
