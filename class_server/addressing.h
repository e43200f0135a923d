// The server's own addresses: the names and addresses a page may reach it
// by, with its scheme and port. A request naming another host in its Host
// (a name of someone else's that resolves here: DNS rebinding) is refused,
// and a WebSocket only opens for a page of this very site, its Origin the
// scheme, host and port the request came to.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace klackk::class_server {

class Addressing {
public:
    // listenAddress: what the server listens on (every address of the
    // machine for 0.0.0.0 or ::); names: further names it is reached by.
    Addressing(std::string_view listenAddress, std::uint16_t port, bool tls, const std::vector<std::string>& names);

    // A request's Host: one of the server's names, with its port.
    bool hostAllowed(std::string_view host) const;
    // A WebSocket's Origin: the scheme of the server and the request's own Host.
    bool originAllowed(std::string_view origin, std::string_view host) const;

    std::string_view scheme() const { return tls_ ? "https" : "http"; }
    // The address to print for the class: the listening one, or the machine's name.
    const std::string& shownHost() const { return shown_; }
    std::string url(std::string_view path) const;

private:
    std::uint16_t port_;
    bool tls_;
    std::set<std::string> hosts_;
    std::string shown_;
};

}  // namespace klackk::class_server
