// The connections over TCP alone.
#include "class_server/http_connection.h"

namespace klackk::class_server {

void servePlainConnection(Server& server, boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& address) {
    connection::serve(server, connection::PlainStream(std::move(socket)), address);
}

}  // namespace klackk::class_server
