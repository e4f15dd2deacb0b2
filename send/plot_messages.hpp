// What a plot says while it runs, through the program's message sink, with the last failure
// said kept for the plot's outcome.
#pragma once

#include <string>

#include "io/message_sink.hpp"

namespace zmf::send {

class PlotMessages {
  public:
    explicit PlotMessages(zmf::io::MessageSink& sink) : sink_(sink) {}

    void say(zmf::io::Severity severity, const std::string& text) {
        if (severity == zmf::io::Severity::error) {
            last_error_ = text;
        }
        sink_.say(severity, text);
    }
    void progress(int percent, const std::string& text) { sink_.progress(percent, text); }

    // The last failure said, or empty.
    const std::string& last_error() const { return last_error_; }

  private:
    zmf::io::MessageSink& sink_;
    std::string last_error_;
};

}  // namespace zmf::send
