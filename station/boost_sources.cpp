// The compiled parts of Boost.Asio and Boost.Beast, built once here for the station and its
// tests rather than again in every file that uses them (their separate compilation).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
