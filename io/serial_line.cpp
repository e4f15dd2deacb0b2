// A serial line set up raw with the line's settings.
#include "io/serial_line.hpp"

#include <termios.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zmf {

namespace {

// Turns a LineSettings value into termios flags on an open descriptor: the present settings are
// read, made raw, given frame, flow control and speed, and written back with one tcsetattr. The
// result is empty on success and otherwise a message for a person. termios takes B constants, not
// plain numbers, so a speed outside this table, such as 31250, is refused before the port is
// changed.
const std::pair<long, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

bool speed_of(long baud, speed_t& speed) {
    for (const auto& [known, code] : kSpeeds) {
        if (known == baud) {
            speed = code;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string apply_line_settings(int fd, const LineSettings& line) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return std::string("cannot read the port's settings: ") + std::strerror(errno);
    }
    speed_t speed = 0;
    if (!speed_of(line.baud, speed)) {
        return "the port cannot run at " + std::to_string(line.baud) + " baud";
    }
    cfmakeraw(&t);
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS));
    // CLOCAL makes the driver ignore the modem's carrier line. Any data_bits other than 7 gives
    // CS8.
    t.c_cflag |= static_cast<tcflag_t>(CREAD | CLOCAL | (line.data_bits == 7 ? CS7 : CS8));
    if (line.parity != Parity::none) {
        t.c_cflag |= PARENB;
        if (line.parity == Parity::odd) {
            t.c_cflag |= PARODD;
        }
    }
    if (line.stop_bits == 2) {
        t.c_cflag |= CSTOPB;
    }
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    if (line.flow == FlowControl::xonxoff) {
        // IXOFF stays clear: an XOFF from the plotter halts output, but the driver sends none of
        // its own.
        t.c_iflag |= IXON;
    }
    if (line.flow == FlowControl::rtscts) {
        t.c_cflag |= CRTSCTS;
    }
    // With both at 0, read returns at once, with 0 bytes when nothing has come.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        return std::string("cannot set the port up: ") + std::strerror(errno);
    }
    return "";
}

}  // namespace zmf
