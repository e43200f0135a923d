/*
 * Prepares a newly accepted socket and hands it, with the address of its other end, to the TLS or
 * the plain kind of connection, as the server is set up.
 */
#include "class_server/connection.h"

#include "class_server/places.h"
#include "class_server/server.h"

namespace klackk::class_server {

// Each kind of connection is built in a file of its own.
void servePlainConnection(Server& server, boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& address);
void serveTlsConnection(Server& server, boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& address);

void serveConnection(Server& server, boost::asio::ip::tcp::socket socket) {
    boost::system::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    // The other end may be gone already; returning destroys the socket, which closes it.
    if (error) return;
    // Failures to set these options are passed over, as the connection works without them.
    socket.set_option(boost::asio::ip::tcp::no_delay(true), error);
    socket.set_option(boost::asio::socket_base::send_buffer_size(server.settings.pageSendBufferBytes), error);
    const auto address = plainAddress(endpoint.address());
    if (server.tls) {
        serveTlsConnection(server, std::move(socket), address);
    } else {
        servePlainConnection(server, std::move(socket), address);
    }
}

}  // namespace klackk::class_server
