// What the sender's tests share: plotter streams to send and a comparison of port settings.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace zmf::test {

// A plotter stream of about `size` bytes: pen changes, moves and lines, and labels (one of
// them two-byte, with ESC K and ESC H inside).
std::string plot_stream(std::size_t size);

// A stream of about `size` bytes made mostly of two-byte labels: an ESC K and an ESC H in
// every few bytes, where a query put between ESC and its letter corrupts the label.
std::string two_byte_label_stream(std::size_t size);

bool same_settings(const termios& a, const termios& b);

}  // namespace zmf::test
