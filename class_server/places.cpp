/*
 * Counts places in total and per address, the total being the sum of the counts by address; each
 * take() that returned none is to be matched by one giveBack() for the same address.
 */
#include "class_server/places.h"

namespace klackk::class_server {

boost::asio::ip::address plainAddress(const boost::asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return address;
}

Places::Refusal Places::take(const boost::asio::ip::address& from) {
    if (taken_ >= total_) return Refusal::full;
    int& fromThere = byAddress_[plainAddress(from)];
    if (fromThere >= perAddress_) return Refusal::address;
    ++fromThere;
    ++taken_;
    return Refusal::none;
}

// An address that holds nothing changes neither count; its last place given back removes its
// entry.
void Places::giveBack(const boost::asio::ip::address& from) {
    const auto there = byAddress_.find(plainAddress(from));
    if (there == byAddress_.end()) return;
    --taken_;
    if (--there->second == 0) byAddress_.erase(there);
}

}  // namespace klackk::class_server
