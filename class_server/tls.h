// TLS for the site and its WebSockets (https and wss), from a certificate
// chain and its key in PEM files: what the page's sound needs away from
// this machine itself.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <optional>
#include <string>

namespace klackk::class_server {

// The server's TLS context, or what is wrong with the files.
std::optional<boost::asio::ssl::context> tlsContext(const std::string& certificate, const std::string& key,
                                                    std::string& error);

}  // namespace klackk::class_server
