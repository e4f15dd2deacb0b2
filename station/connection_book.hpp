// The station's open connections, counted by client address, by the client's network and in
// all, so that no machine (whatever addresses of its network it takes) and no crowd of
// machines keeps the owner out. Where a count is at its limit, the connection of that
// address, network or of all that has waited longest on its client (idle, a header or body
// coming slowly, an answer not read) and carries no session is closed to make room; only
// where there is none is the newcomer refused. A request with a session is served even
// over its address's share.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "station/client_address.hpp"

namespace zmf::station {

struct ConnectionLimits {
    int total = 512;        // at once
    int per_address = 16;   // from one client address
    int per_network = 128;  // from one /24 or /64
};

class ConnectionBook {
  public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;

    explicit ConnectionBook(ConnectionLimits limits) : limits_(limits) {}

    // A new connection on descriptor fd from client; counted: by its address and network
    // too (a trusted proxy's connections count only in all until a request names their
    // client). Its id, or nothing where no room can be made.
    std::optional<Id> admit(int fd, const Client& client, bool counted);
    // A request on the connection comes from client (as a trusted proxy names it): counted
    // there from now on. False where that address or network is at its limit and nothing
    // there can make room (a request without a session is then refused).
    bool move_to(Id id, const Client& client);
    // The connection carried a valid session: it is never closed to make room while one
    // without a session can be.
    void mark_session(Id id);
    // The connection waits on its client from now (unless it already does, from earlier),
    // or no longer.
    void waiting(Id id);
    void working(Id id);
    // The connection's thread is done with it (before the descriptor is closed).
    void leave(Id id);
    // Every connection's reads and writes end at once (the station is closing).
    void close_all();

    int count() const;
    // The connections closed so far to make room.
    std::uint64_t made_room() const;

  private:
    struct Entry {
        int fd = -1;
        Client client;
        bool counted = true;
        bool session = false;
        bool closed = false;  // shut down to make room, its thread not yet gone
        std::optional<Clock::time_point> waiting_since;
    };
    enum class Group { address, network, all };
    int count_in(Group group, const Client& client) const;
    bool in_group(const Entry& e, Group group, const Client& client) const;
    // Closes the group's connection that has waited longest without a session (never
    // `except`); false where there is none.
    bool make_room(Group group, const Client& client, Id except);
    bool room_for(const Client& client, bool counted, Id except);

    ConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::map<Id, Entry> entries_;
    Id next_ = 1;
    std::uint64_t made_room_ = 0;
};

}  // namespace zmf::station
