// The relays of the class server: a class fills one before the next is
// woken, and only once all are that full are the pages spread over them.
#include "class_server/relays.h"

#include <gtest/gtest.h>

#include <list>
#include <map>

namespace klackk::class_server {
namespace {

TEST(Relays, AClassFillsOneRelayFirstThenThePagesAreSpreadAndAPlaceGivenBackIsTakenAgain) {
    Relays relays(3);
    constexpr int first = Relays::pagesOnARelayFirst;
    std::list<Relays::Place> places;
    std::map<boost::asio::io_context*, int> pages;
    const auto take = [&] {
        places.push_back(relays.take());
        return &places.back().io();
    };
    for (int i = 0; i < first; ++i) ++pages[take()];
    ASSERT_EQ(pages.size(), 1u) << "the first relay's pages";
    boost::asio::io_context* const one = pages.begin()->first;
    for (int i = 0; i < 2 * first; ++i) ++pages[take()];
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& [relay, count] : pages) EXPECT_EQ(count, first);
    // All as full: the next three go one to each.
    std::map<boost::asio::io_context*, int> spread;
    for (int i = 0; i < 3; ++i) ++spread[take()];
    EXPECT_EQ(spread.size(), 3u);
    // A page of the first relay ends: its place is the next one taken.
    places.pop_front();
    EXPECT_EQ(take(), one);
}

}  // namespace
}  // namespace klackk::class_server
