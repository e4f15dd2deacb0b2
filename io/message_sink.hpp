// Where a run's messages go, each with its severity: the command line writes their text to
// the standard error stream as it is; the print queue turns each severity into the spooler's
// status word; the plot station keeps them with the job.
#pragma once

#include <string_view>

#include "io/byte_sink.hpp"

namespace zmf::io {

enum class Severity {
    info,      // the banner, a comment's echo, the statistics
    progress,  // how far a plot has come
    warning,   // the run goes on, but something is amiss
    error,     // why the run failed
    usage,     // how the command line is written, after a usage error
};

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // One message: its text, as the command line shows it.
    virtual void say(Severity severity, std::string_view text) = 0;
    // A progress message, with how much of the plot is done in whole percent.
    virtual void progress(int /*percent*/, std::string_view text) { say(Severity::progress, text); }
};

// The command line's form: every message's text as it is, on one byte sink.
class TextMessages final : public MessageSink {
  public:
    explicit TextMessages(ByteSink& out) : out_(out) {}
    void say(Severity, std::string_view text) override { out_.write(text); }

  private:
    ByteSink& out_;
};

}  // namespace zmf::io
