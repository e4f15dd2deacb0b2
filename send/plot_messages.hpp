// What a plot says while it runs, through the program's message sink, with the last failure
// said kept for the plot's outcome.
#pragma once

#include <string>

#include "io/message_sink.hpp"

namespace rdgl::send {

class PlotMessages {
  public:
    explicit PlotMessages(zmf::MessageSink& sink) : sink_(sink) {}

    void say(zmf::Severity severity, const std::string& text) {
        if (severity == zmf::Severity::error) {
            last_error_ = text;
        }
        sink_.say(severity, text);
    }
    void progress(int percent, const std::string& text) { sink_.progress(percent, text); }

    // The last failure said, or empty.
    const std::string& last_error() const { return last_error_; }

  private:
    zmf::MessageSink& sink_;
    std::string last_error_;
};

}  // namespace rdgl::send
