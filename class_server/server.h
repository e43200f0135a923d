// What every connection of the server shares: its settings, its programs,
// its classes, its addresses, the relays that carry its pages' lines, and
// whether it is stopping. All of it is the server's own context's (`io`)
// but the counts and the stop, which the relays' threads read and count too.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "class_server/addressing.h"
#include "class_server/class_room.h"
#include "class_server/game_facts.h"
#include "class_server/programs.h"
#include "class_server/relays.h"
#include "class_server/settings.h"
#include "class_server/static_files.h"

namespace klackk::class_server {

struct Server {
    // port: the one listened on (the settings' may be 0).
    Server(boost::asio::io_context& io, const Settings& settings, std::uint16_t port);

    boost::asio::io_context& io;
    const Settings& settings;
    Programs programs;
    Addressing addressing;
    SiteFolder site;
    SiteFolder teacherSite;
    std::optional<boost::asio::ssl::context> tls;
    std::vector<std::unique_ptr<ClassRoom>> classes;
    Relays relays;
    // What the game's program told of itself before the class was served
    // (read alone once pages come, on whichever thread).
    GameFacts facts;
    // Connections at once, of every kind, and the most there may be.
    std::atomic<std::size_t> connections = 0;
    // The sessions of pages and teachers' pages now.
    std::atomic<std::size_t> sessions = 0;
    std::size_t maxConnections = 0;
    std::atomic<bool> stopping = false;

    // The class whose pages a path is under, and the path below it.
    ClassRoom* classAt(std::string_view path, std::string_view& below) const;
};

}  // namespace klackk::class_server
