// The station's open connections and their limits.
#include "station/connection_book.hpp"

#include <sys/socket.h>

namespace zmf::station {

// Keeps the station's open connections under their limits by shutting down waiting ones. admit()
// and move_to() ask room_for(), which counts the groups that apply and has make_room() close a
// connection until the count is below the limit. A closed entry stops counting at once but stays
// in the map until leave() erases it. waiting(), working() and mark_session() decide which entries
// make_room() may pick. The methods called from outside take the mutex; the private ones rely on
// it being held, as it cannot be locked twice.
bool ConnectionBook::in_group(const Entry& e, Group group, const Client& client) const {
    if (e.closed) {
        return false;
    }
    switch (group) {
        case Group::address:
            return e.counted && e.client.address == client.address;
        case Group::network:
            return e.counted && e.client.network == client.network;
        case Group::all:
            break;
    }
    return true;
}

int ConnectionBook::count_in(Group group, const Client& client) const {
    int n = 0;
    for (const auto& [id, e] : entries_) {
        n += in_group(e, group, client) ? 1 : 0;
    }
    return n;
}

bool ConnectionBook::make_room(Group group, const Client& client, Id except) {
    Entry* longest = nullptr;
    for (auto& [id, e] : entries_) {
        if (id == except || !in_group(e, group, client) || e.session || !e.waiting_since) {
            continue;
        }
        if (longest == nullptr || *e.waiting_since < *longest->waiting_since) {
            longest = &e;
        }
    }
    if (longest == nullptr) {
        return false;
    }
    // Its thread wakes from its wait and ends; the descriptor stays open until it has left.
    ::shutdown(longest->fd, SHUT_RDWR);
    // in_group() passes over a closed entry, so room_for() sees the lower count at once, without
    // waiting for the thread to end.
    longest->closed = true;
    ++made_room_;
    return true;
}

bool ConnectionBook::room_for(const Client& client, bool counted, Id except) {
    // The newcomer is not in the book yet, or (moved to a new client) not counted there.
    struct Limit {
        Group group;
        int most;
    };
    const Limit limits[] = {{Group::address, limits_.per_address},
                            {Group::network, limits_.per_network},
                            {Group::all, limits_.total}};
    for (const Limit& limit : limits) {
        if (!counted && limit.group != Group::all) {
            continue;
        }
        // Counted afresh after each closing: with a limit of 16 and 16 there, one closing gives 15
        // and the loop ends.
        while (count_in(limit.group, client) >= limit.most) {
            if (!make_room(limit.group, client, except)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<ConnectionBook::Id> ConnectionBook::admit(int fd, const Client& client,
                                                        bool counted) {
    std::lock_guard lock(mutex_);
    // Ids begin at 1, so 0 excepts no connection.
    if (!room_for(client, counted, 0)) {
        return std::nullopt;
    }
    Id id = next_++;
    // A new connection waits on its client from the start, so it can itself be closed to make
    // room.
    entries_[id] = Entry{fd, client, counted, false, false, Clock::now()};
    return id;
}

bool ConnectionBook::move_to(Id id, const Client& client) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) {
        return true;
    }
    Entry& e = found->second;
    if (e.counted && e.client.address == client.address) {
        return true;
    }
    // Counted nowhere while room is looked for, then at its client's.
    e.counted = false;
    bool room = room_for(client, true, id);
    // Counted at the new client even where there was no room: a request with a session is served
    // all the same.
    e.client = client;
    e.counted = true;
    return room;
}

void ConnectionBook::mark_session(Id id) {
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(id); found != entries_.end()) {
        found->second.session = true;
    }
}

void ConnectionBook::waiting(Id id) {
    std::lock_guard lock(mutex_);
    // An earlier start is kept, or repeated calls would make a long wait look short.
    if (auto found = entries_.find(id); found != entries_.end() && !found->second.waiting_since) {
        found->second.waiting_since = Clock::now();
    }
}

void ConnectionBook::working(Id id) {
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(id); found != entries_.end()) {
        found->second.waiting_since.reset();
    }
}

// Must come before the descriptor is closed: its number may go to a new socket, which make_room()
// or close_all() would then shut down.
void ConnectionBook::leave(Id id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

void ConnectionBook::close_all() {
    std::lock_guard lock(mutex_);
    for (auto& [id, e] : entries_) {
        ::shutdown(e.fd, SHUT_RDWR);
    }
}

int ConnectionBook::count() const {
    std::lock_guard lock(mutex_);
    // Includes those shut down whose threads have not left yet.
    return static_cast<int>(entries_.size());
}

std::uint64_t ConnectionBook::made_room() const {
    std::lock_guard lock(mutex_);
    return made_room_;
}

}  // namespace zmf::station
