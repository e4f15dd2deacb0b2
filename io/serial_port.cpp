// A serial port, its settings and its driver's answers.
#include "io/serial_port.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "io/character_device.hpp"
#include "io/ending_signals.hpp"

namespace zmf::io {

namespace {

// Sets up a serial line and gives it back as it was found. open passes its descriptor to take,
// which claims the line and saves its settings; apply or keep_output_unchanged may then change
// them, and close, which the destructor and move assignment also run, puts them back through
// restore. kept_ tells restore whether anything is still to be put back, raw_ whether late input
// must be read away first. The table pairs each accepted rate with its termios code, which need
// not equal the rate.
const std::pair<long, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

// Only an exact match counts: 31250 is not in the table, so it gives false and leaves speed
// untouched instead of being rounded to a neighbour.
bool speed_of(long baud, speed_t& speed) {
    for (const auto& [known, code] : kSpeeds) {
        if (known == baud) {
            speed = code;
            return true;
        }
    }
    return false;
}

// The line's settings on top of raw mode.
void set_frame(termios& t, const LineSettings& line, speed_t speed) {
    cfmakeraw(&t);
    // cfmakeraw leaves the stop bits and CRTSCTS as it finds them, so the frame bits are cleared
    // before the wanted ones are set.
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS));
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
        // Only IXON: the driver stops sending when an XOFF comes in, but sends no XON or XOFF of
        // its own.
        t.c_iflag |= IXON;
    }
    if (line.flow == FlowControl::rtscts) {
        t.c_cflag |= CRTSCTS;
    }
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

}  // namespace

Result<SerialPort> SerialPort::open(const std::string& path) {
    Result<Descriptor> opened = open_character_device(path, DeviceAccess::read_write_or_write_only);
    if (!opened.ok()) {
        return opened.status();
    }
    return take(std::move(opened.value()));
}

Result<SerialPort> SerialPort::take(Descriptor descriptor) {
    // Kept apart because descriptor is moved into the port below, while watch_terminal still needs
    // the number.
    int fd = descriptor.fd_;
    if (!descriptor.is_terminal()) {
        return Status::failure("it is no terminal");
    }
    SerialPort port;
    // No further open but root's, which the lock of open_character_device still stops.
    ioctl(fd, TIOCEXCL);
    if (tcgetattr(fd, &port.saved_) != 0) {
        // The message is built before the ioctl, which may overwrite errno.
        Status failed = Status::failure(std::string("cannot read the port's settings: ") +
                                        std::strerror(errno));
        ioctl(fd, TIOCNXCL);
        return failed;
    }
    port.descriptor_ = std::move(descriptor);
    port.kept_ = true;
    // Registered only once saved_ is filled, since an ending signal puts back the settings given
    // here.
    port.slot_ = watch_terminal(fd, port.saved_);
    return port;
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : descriptor_(std::move(other.descriptor_)),
      saved_(other.saved_),
      slot_(std::exchange(other.slot_, -1)),
      kept_(std::exchange(other.kept_, false)),
      raw_(std::exchange(other.raw_, false)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
    if (this != &other) {
        // The line held so far is put back and closed while saved_ still has its settings.
        close();
        descriptor_ = std::move(other.descriptor_);
        saved_ = other.saved_;
        slot_ = std::exchange(other.slot_, -1);
        kept_ = std::exchange(other.kept_, false);
        raw_ = std::exchange(other.raw_, false);
    }
    return *this;
}

Status SerialPort::apply(const LineSettings& line) {
    int fd = descriptor_.fd_;
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return Status::failure(std::string("cannot read the port's settings: ") +
                               std::strerror(errno));
    }
    speed_t speed = 0;
    // Checked before tcsetattr, so an unknown rate leaves the port as it was.
    if (!speed_of(line.baud, speed)) {
        return Status::failure("the port cannot run at " + std::to_string(line.baud) + " baud");
    }
    set_frame(t, line, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        return Status::failure(std::string("cannot set the port up: ") + std::strerror(errno));
    }
    raw_ = true;
    return {};
}

Status SerialPort::keep_output_unchanged() {
    // Starts from the saved settings, not the present ones, so it replaces what apply has set and
    // does not add to it.
    termios raw = saved_;
    raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
    if (tcsetattr(descriptor_.fd_, TCSANOW, &raw) != 0) {
        return Status::failure(std::string("cannot set the port up: ") + std::strerror(errno));
    }
    return {};
}

Result<std::size_t> SerialPort::output_waiting() const {
    int queued = 0;
    if (ioctl(descriptor_.fd_, TIOCOUTQ, &queued) != 0) {
        Status failed = failure_of_transfer(errno);
        return Status::failure(
            "the port's driver cannot tell what it still holds: " + failed.message(),
            failed.fault());
    }
    // Cast to size_t, a negative count would become a huge one.
    if (queued < 0) {
        return Status::failure("the port's driver tells a negative count of bytes it holds");
    }
    return static_cast<std::size_t>(queued);
}

Result<ReadSome> SerialPort::read_some(char* into, std::size_t size) {
    Result<ReadSome> got = descriptor_.read_some(into, size);
    if (got.ok()) {
        // A read of 0 bytes, the end of a file elsewhere, means here only that none has come yet.
        got->at_end = false;
    }
    return got;
}

void SerialPort::flush_output() {
    if (descriptor_.is_open()) {
        tcflush(descriptor_.fd_, TCOFLUSH);
    }
}

void SerialPort::flush_input() {
    if (descriptor_.is_open()) {
        tcflush(descriptor_.fd_, TCIFLUSH);
    }
}

void SerialPort::drain() {
    if (descriptor_.is_open()) {
        tcdrain(descriptor_.fd_);
    }
}

void SerialPort::drop_late_input() {
    int fd = descriptor_.fd_;
    char junk[256];
    // Each poll waits up to 10 ms and five quiet rounds in a row end the loop, so a silent line
    // takes about 50 ms. Input resets the count, and the limit of 50 rounds stops a plotter that
    // never falls silent from holding up the exit.
    for (int quiet = 0, round = 0; quiet < 5 && round < 50; ++round) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(fd, junk, sizeof junk) > 0) {
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    tcflush(fd, TCIFLUSH);
}

void SerialPort::restore() {
    if (!kept_) {
        return;
    }
    if (raw_) {
        drop_late_input();
    }
    tcsetattr(descriptor_.fd_, TCSANOW, &saved_);
    // Only after the settings are back, so that a signal arriving in between still finds them
    // registered.
    unwatch_terminal(slot_);
    slot_ = -1;
    kept_ = false;
    raw_ = false;
}

void SerialPort::close() {
    if (!descriptor_.is_open()) {
        return;
    }
    restore();
    // Needs the descriptor, so it comes before the close.
    ioctl(descriptor_.fd_, TIOCNXCL);
    static_cast<void>(descriptor_.close());
}

bool SerialPort::has_uart(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    serial_struct info{};
    bool real = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}

}  // namespace zmf::io
