// What klackk-class is told on its command line: where the site, the game's
// program and the classes' files are, where it listens, and every bound it
// keeps, each a named setting with its unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "class_server/race.h"
#include "platform/server/protocol.h"

namespace klackk::class_server {

struct Settings {
    // The browser's site, the teacher's page, and the game's program for a page.
    std::string site;
    std::string teacherSite;
    std::string program;
    // One class in `directory`, or a class for every folder in `classes`.
    std::string directory;
    std::string classes;

    std::string listenAddress = "127.0.0.1";
    // 0: any free port, which the banner then gives.
    std::uint16_t port = 8080;
    // Names the server is reached by besides its own addresses (and, on
    // every address, its host name): a certificate's name, a school's alias.
    std::vector<std::string> names;
    // TLS: the certificate chain and its key, in PEM files.
    std::string certificate;
    std::string key;

    // Places: programs at once in a class, and pages at once from one address
    // in a class (a school behind one NAT address may need more).
    int players = 40;
    int perAddressPlaces = 8;

    // A page's message: a little above the longest line the protocol has,
    // refused from its header on, before any byte of it is kept.
    std::size_t maxMessageBytes = longestPageLine + 16;
    // Messages a page may send in a second.
    int messagesPerSecond = server::messagesPerSecond;
    // From the connection to the whole request (and the TLS handshake
    // before it, the WebSocket's after it).
    int handshakeTimeoutMs = 5'000;
    // A page that sends nothing, pongs included (it is pinged at half this).
    int idleTimeoutMs = 20'000;
    // A page that takes nothing of what it is sent: a write not done in
    // this time, or more than this many bytes waiting for it.
    int stalledPageMs = 10'000;
    std::size_t maxQueuedBytes = 512 * 1024;
    // The kernel's buffer for what is sent to a page, which it would otherwise
    // grow to megabytes for a page that takes nothing (it counts it twice).
    int pageSendBufferBytes = 64 * 1024;
    // A program hung up on has this long to put its last score back before
    // it is killed.
    int programExitGraceMs = 20'000;
    // Connections at once of every kind (0: as many as the file limit allows).
    std::size_t maxConnections = 0;
    // The threads that carry the pages' lines (as many as the machine has
    // cores, at most defaultRelayThreads, unless told).
    int relayThreads = 0;
    // The race panel: each page is sent its changes at most this often, and
    // at most so many bytes in any second (0: no panel, for measuring).
    RaceSettings race;
};

inline constexpr int defaultRelayThreads = 4;

// The largest number of places a class may have.
inline constexpr int mostPlayers = 10'000;

// The settings of a command line, or what is wrong with it.
std::variant<Settings, std::string> parseSettings(const std::vector<std::string_view>& arguments);

extern const char* const usage;

}  // namespace klackk::class_server
