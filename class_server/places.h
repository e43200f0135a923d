// A class's places: a program at once for each, at most so many in all and
// so many for pages from one address.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <map>

namespace klackk::class_server {

class Places {
public:
    enum class Refusal { none, full, address };

    Places(int total, int perAddress) : total_(total), perAddress_(perAddress) {}

    Refusal take(const boost::asio::ip::address& from);
    void giveBack(const boost::asio::ip::address& from);

    int total() const { return total_; }
    int perAddress() const { return perAddress_; }
    int free() const { return total_ - taken_; }

private:
    int total_;
    int perAddress_;
    int taken_ = 0;
    std::map<boost::asio::ip::address, int> byAddress_;
};

// An IPv4 address seen through an IPv6 socket counts as itself.
boost::asio::ip::address plainAddress(const boost::asio::ip::address& address);

}  // namespace klackk::class_server
