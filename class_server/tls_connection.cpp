// The connections over TLS.
#include "class_server/http_connection.h"

namespace klackk::class_server {

// Needs server.tls to be set, as it is dereferenced here; the socket moves into the TLS stream.
void serveTlsConnection(Server& server, boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& address) {
    connection::serve(server, connection::TlsStream(std::move(socket), *server.tls), address);
}

}  // namespace klackk::class_server
