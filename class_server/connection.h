// A connection to the server, over TCP or TLS: its requests for the site's
// files, until it asks for a WebSocket (a player's page or the teacher's),
// which a session of its own then takes. The whole request must come within
// the handshake's time limit, and every request names the server in its
// Host; a WebSocket comes only from a page of the site itself.
#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace klackk::class_server {

struct Server;

void serveConnection(Server& server, boost::asio::ip::tcp::socket socket);

}  // namespace klackk::class_server
