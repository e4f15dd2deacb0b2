// A pseudo-terminal standing in for a plotter's serial port in tests.
#pragma once

#include <termios.h>

#include <string>

namespace zmf::test {

// The port side is held open by `keeper`, so that its settings can be read while a program
// writes to it; nobody reads the plotter side unless a test does. Output processing starts on,
// and under Start::as_a_port_is_found line editing and echo too, as a serial port is before
// a program sets it up.
class PseudoTerminal {
  public:
    enum class Start { output_processing, as_a_port_is_found };
    explicit PseudoTerminal(Start start = Start::output_processing);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return keeper_ >= 0; }
    const std::string& port() const { return port_; }
    int plotter_side() const { return master_; }
    // Closes the far side, as a terminal window that is closed or a modem that hangs up.
    void hang_up();
    // True while the port's output processing (OPOST) is on.
    bool output_processing() const;
    // The port's settings as a program left them.
    termios settings() const;

  private:
    int master_ = -1;
    int keeper_ = -1;
    std::string port_;
};

// Whether the terminal at path is held exclusively (TIOCEXCL): a further open fails with
// EBUSY, or (for root, whom the kernel lets in all the same) the terminal says so itself.
bool held_exclusively(const std::string& path);

}  // namespace zmf::test
