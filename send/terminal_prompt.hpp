// The command line's pen changes: the plot holds before each (the first pen's too), and the
// pen is asked for by its number and colour on a terminal (the controlling one, or the one
// RDGLSEND_TERMINAL names), Enter putting it in. A pause comes from the program around the
// sender, where there is one.
#pragma once

#include "io/message_sink.hpp"
#include "send/pen_colours.hpp"
#include "send/sender.hpp"

namespace zmf::send {

class TerminalPrompt final : public PlotControl {
  public:
    // fd: the terminal, which the prompt does not close. colours: the pens' colours that the
    // command line named. pauses: who asks for pauses, or none. progress: where a progress
    // line is being drawn, ended before each prompt, or none.
    TerminalPrompt(int fd, const PenColours& colours, PlotControl* pauses,
                   zmf::io::MessageSink* progress)
        : fd_(fd), colours_(colours), pauses_(pauses), progress_(progress) {}

    bool pause_requested() override { return pauses_ != nullptr && pauses_->pause_requested(); }
    bool holds_for_pens() override { return true; }
    bool hold(Hold why, int pen) override;
    bool gone() const override { return gone_; }

  private:
    int fd_;
    const PenColours& colours_;
    PlotControl* pauses_;
    zmf::io::MessageSink* progress_;
    bool gone_ = false;
};

}  // namespace zmf::send
