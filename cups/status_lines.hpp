// The spooler reads a filter's or backend's standard error a line at a time: a line that
// begins "INFO:", "WARNING:", "ERROR:" or "ATTR:" sets the queue's state message, goes to its
// log or reports progress. These sinks turn the converter's and the sender's messages into
// such lines, by each message's severity.
#pragma once

#include <string>
#include <string_view>

#include "io/byte_sink.hpp"
#include "io/message_sink.hpp"

namespace zmf::cups {

// Gathers bytes into lines and hands each whole line, without its line end, to status_line.
// A control character in a line becomes a blank (a lone carriage return would otherwise
// start a new status line), and a line is cut into parts of at most kLongestLine bytes.
class LineSink : public io::ByteSink {
  public:
    static constexpr std::size_t kLongestLine = 1000;

    explicit LineSink(io::ByteSink& out) : out_(out) {}
    bool write(std::string_view bytes) override;
    // Hands on a last line that has no line end.
    void finish();

  protected:
    virtual void status_line(std::string_view line) = 0;
    void emit(std::string_view text) { ok_ = out_.write(text) && ok_; }
    // Whether no part of a line is waiting for its end.
    bool at_line_start() const { return pending_.empty(); }

  private:
    io::ByteSink& out_;
    std::string pending_;
    bool ok_ = true;
};

// Messages as status lines: each line takes the severity of the message that began it.
class StatusLines : public io::MessageSink, protected LineSink {
  public:
    explicit StatusLines(io::ByteSink& out) : LineSink(out) {}
    void say(io::Severity severity, std::string_view text) override;
    using LineSink::finish;

  protected:
    void status_line(std::string_view line) final;
    virtual void line_of(io::Severity severity, std::string_view line) = 0;

  private:
    io::Severity current_ = io::Severity::info;
    io::Severity line_severity_ = io::Severity::info;
};

// The converter's messages: its failure messages become "ERROR:" lines, so that the job's
// state says why it stopped; the banner and the comment echo (a job's way through its
// metafile) become "INFO:" lines.
class ConverterStatus : public StatusLines {
  public:
    using StatusLines::StatusLines;

  protected:
    void line_of(io::Severity severity, std::string_view line) override;
};

// The sender's messages: a progress message becomes "ATTR: job-media-progress=N" and an
// "INFO:" line, a warning a "WARNING:" line, and a failure an "ERROR:" line. The usage text
// after a wrong setting is left out: in a queue the URI is what to mend, not a command line.
class SenderStatus : public StatusLines {
  public:
    using StatusLines::StatusLines;
    void progress(int percent, std::string_view text) override;

  protected:
    void line_of(io::Severity severity, std::string_view line) override;
};

}  // namespace zmf::cups
