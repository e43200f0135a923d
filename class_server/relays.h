// The threads that carry the lines between the pages and their programs:
// each runs an io_context of its own, and a page's WebSocket and its
// program's pipes are on one of them for the page's whole life. At every
// tick of the PC's clock all the class's programs write at once; spread
// over several threads, a key's lines no longer wait behind a whole
// class's. What a class does as a whole (places, programs started and
// reaped, the teacher's page, races) stays on the server's own context,
// and a page and its class tell each other things by posting them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace klackk::class_server {

class Relays {
public:
    // A page's place on a relay: its io_context, counted as the relay's
    // while the place is held.
    class Place {
    public:
        Place(boost::asio::io_context& io, std::atomic<int>* pages);
        ~Place();
        Place(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        Place& operator=(Place&&) = delete;
        boost::asio::io_context& io() const { return *io_; }

    private:
        boost::asio::io_context* io_;
        std::atomic<int>* pages_;
    };

    explicit Relays(int threads);
    ~Relays();
    Relays(const Relays&) = delete;
    Relays& operator=(const Relays&) = delete;

    // A place on the first relay that carries fewer than
    // pagesOnARelayFirst pages, else on the one that carries the fewest.
    Place take();

    // At every tick a relay carries a line for each of its pages, some
    // fifteen microseconds each: so many make a millisecond or so.
    static constexpr int pagesOnARelayFirst = 64;

private:
    struct Relay {
        boost::asio::io_context io{1};
        std::atomic<int> pages{0};
        std::thread thread;
    };
    std::vector<std::unique_ptr<Relay>> relays_;
};

}  // namespace klackk::class_server
