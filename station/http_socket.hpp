// The socket of an accepted client, as the listener hands it to its connection.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "station/http_connection.hpp"

namespace zmf::station {

struct HttpConnection::Socket {
    boost::asio::ip::tcp::socket socket;
};

}  // namespace zmf::station
