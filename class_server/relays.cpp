#include "class_server/relays.h"

#include <pthread.h>
#include <signal.h>

#include <boost/asio/executor_work_guard.hpp>

namespace klackk::class_server {

Relays::Place::Place(boost::asio::io_context& io, std::atomic<int>* pages) : io_(&io), pages_(pages) {
    if (pages_ != nullptr) ++*pages_;
}

Relays::Place::~Place() {
    if (pages_ != nullptr) --*pages_;
}

Relays::Place::Place(Place&& other) noexcept : io_(other.io_), pages_(other.pages_) { other.pages_ = nullptr; }

Relays::Relays(int threads) {
    for (int i = 0; i < threads; ++i) {
        relays_.push_back(std::make_unique<Relay>());
        Relay& relay = *relays_.back();
        relay.thread = std::thread([&relay] {
            // The server's signals are its main thread's to take.
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            auto work = boost::asio::make_work_guard(relay.io);
            relay.io.run();
        });
    }
}

Relays::~Relays() {
    for (const auto& relay : relays_) relay->io.stop();
    for (const auto& relay : relays_) relay->thread.join();
}

Relays::Place Relays::take() {
    // A thread that wakes costs about as much as the lines it carries then:
    // a class fills one relay before the next is woken, and only once all
    // are that full are the pages spread over them.
    for (const auto& relay : relays_)
        if (relay->pages.load() < pagesOnARelayFirst) return Place(relay->io, &relay->pages);
    Relay* least = relays_.front().get();
    for (const auto& relay : relays_)
        if (relay->pages.load() < least->pages.load()) least = relay.get();
    return Place(least->io, &least->pages);
}

}  // namespace klackk::class_server
