// The station's listening socket: bound to its address, each client accepted as a connection
// of the HTTP layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/status.hpp"
#include "station/http_connection.hpp"

namespace zmf::station {

class HttpListener {
  public:
    HttpListener();
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Binds to host (an address, or a name looked up) and port, and listens, or says why it
    // cannot.
    zmf::io::Status listen(const std::string& host, uint16_t port);
    // The port listened on (the one asked for, or the one given for port 0).
    uint16_t port() const;
    // Waits for the next client; nothing where accepting failed (out of descriptors, or
    // stopped).
    std::unique_ptr<HttpConnection> accept();
    // Wakes an accept that waits, and closes the socket.
    void stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zmf::station
