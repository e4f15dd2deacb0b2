// The station's HTTP interface: the JSON API, the job files and the event stream, on the
// address of the configuration, with limits on every request and client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "io/status.hpp"
#include "station/access.hpp"
#include "station/client_address.hpp"
#include "station/config.hpp"
#include "station/event_log.hpp"
#include "station/station.hpp"

namespace zmf::station {

// The limits of a client. A connection that holds the station up without asking anything
// ends: a request's header must come whole in time, a body must keep moving, an answer must
// be read, and an idle connection is closed.
struct HttpLimits {
    std::size_t header_bytes = 16 * 1024;  // the request line and the headers
    std::size_t body_bytes = 64 * 1024;    // a request that is no upload
    int header_seconds = 10;               // for the whole header, from its first byte
    int seconds = 30;       // for a read of a body or a write of an answer to make progress
    int idle_seconds = 15;  // for the next request on a kept-alive connection
    // At once, from one client address, and from one client's network (its /24 or /64):
    // where one is reached, the connection that has waited longest on its client without a
    // session is closed to make room.
    int connections = 512;
    int connections_per_address = 16;
    int connections_per_network = 128;
};

class HttpServer {
  public:
    // Serves the station's API and its events as the event log holds them.
    HttpServer(Station& station, EventLog& events, Access& access, ListenAddress address,
               HostNames names, TrustedProxies proxies = {}, HttpLimits limits = {});
    ~HttpServer();

    // Binds and listens, or says why it cannot.
    zmf::io::Status listen();
    // The port listened on (the one asked for, or the one given for port 0).
    uint16_t port() const;
    // Serves until stop() is called, from another thread or a signal's watcher.
    void run();
    void stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zmf::station
