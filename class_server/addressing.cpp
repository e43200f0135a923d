/*
 * Gathers, when built, the host names and addresses this server answers to, and checks requests
 * against them from then on. The constructor fills hosts_ and picks shown_; hostAllowed splits a
 * Host into name and port and looks the name up, and originAllowed builds on that to compare a
 * whole Origin. Both checks are const and read what the constructor left, so a name or interface
 * added to the machine later is not known here.
 */
#include "class_server/addressing.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <charconv>

namespace klackk::class_server {
namespace {

// The lambda takes an unsigned char because tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// An address as a Host names it: IPv6 in brackets.
std::string hostForm(const boost::asio::ip::address& address) {
    return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

// Adds nothing when the interfaces cannot be listed; the constructor then goes on with the names
// it has.
void addMachineAddresses(std::set<std::string>& hosts) {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, which must not be read.
        if (entry->ifa_addr == nullptr) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            boost::asio::ip::address_v4::bytes_type bytes;
            std::copy_n(reinterpret_cast<const unsigned char*>(&in->sin_addr), 4, bytes.begin());
            hosts.insert(hostForm(boost::asio::ip::address_v4(bytes)));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            boost::asio::ip::address_v6::bytes_type bytes;
            std::copy_n(reinterpret_cast<const unsigned char*>(&in->sin6_addr), 16, bytes.begin());
            const boost::asio::ip::address_v6 address(bytes, in->sin6_scope_id);
            // A link-local address carries its interface, which no Host names.
            if (!address.is_link_local()) hosts.insert(hostForm(address));
        }
    }
    freeifaddrs(interfaces);
}

// Empty on failure, which the constructor takes as no name. The array starts zeroed and its last
// byte is kept out of the call, so even a name cut short is terminated.
std::string machineName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

}  // namespace

Addressing::Addressing(std::string_view listenAddress, std::uint16_t port, bool tls,
                       const std::vector<std::string>& names)
    : port_(port), tls_(tls) {
    boost::system::error_code error;
    // The form with an error code does not throw: text that is no address, such as a host name,
    // ends in the last branch.
    const auto listening = boost::asio::ip::make_address(std::string(listenAddress), error);
    if (!error && listening.is_unspecified()) {
        addMachineAddresses(hosts_);
        const std::string name = machineName();
        if (!name.empty()) {
            hosts_.insert(lowered(name));
            // Its full name too, as the class's network may give it.
            addrinfo hints{};
            hints.ai_flags = AI_CANONNAME;
            addrinfo* found = nullptr;
            if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
                if (found && found->ai_canonname) hosts_.insert(lowered(found->ai_canonname));
                freeaddrinfo(found);
            }
        }
        hosts_.insert("localhost");
        shown_ = name.empty() ? "localhost" : name;
    } else if (!error) {
        hosts_.insert(hostForm(listening));
        if (listening.is_loopback()) hosts_.insert("localhost");
        shown_ = hostForm(listening);
    } else {
        hosts_.insert(lowered(listenAddress));
        shown_ = std::string(listenAddress);
    }
    for (const std::string& name : names) hosts_.insert(lowered(name));
}

// "room:8080" splits into "room" and 8080. In "[::1]" the last colon has a bracket after it, so
// the whole text is the name and the scheme's default port stands.
bool Addressing::hostAllowed(std::string_view host) const {
    std::string_view name = host;
    std::uint16_t port = tls_ ? 443 : 80;
    // The port follows the last colon outside an IPv6 address's brackets.
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        name = host.substr(0, colon);
        const std::string_view digits = host.substr(colon + 1);
        const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // Refuses "room:" (no digits), "room:80x" (something left over) and "room:70000" (too
        // large for 16 bits).
        if (digits.empty() || failed != std::errc{} || end != digits.data() + digits.size()) return false;
    }
    return port == port_ && hosts_.count(lowered(name)) > 0;
}

// The Origin must repeat the Host as the request wrote it, port included, letter case aside. A
// missing Origin is an empty text and matches nothing.
bool Addressing::originAllowed(std::string_view origin, std::string_view host) const {
    if (!hostAllowed(host)) return false;
    const std::string expected = std::string(scheme()) + "://" + lowered(host);
    return lowered(origin) == expected;
}

std::string Addressing::url(std::string_view path) const {
    std::string result = std::string(scheme()) + "://" + shown_;
    if (port_ != (tls_ ? 443 : 80)) result += ":" + std::to_string(port_);
    result += path;
    return result;
}

}  // namespace klackk::class_server
