// Query pacing: the plotter is asked ESC . B for its free space, all that the answer allows
// goes, and it is asked again once it has had about the time to draw most of its buffer (the
// rate it draws at is learnt from its answers), so that the queries stay a small part of the
// line. A free space larger than the buffer is capped at its size; an answer that is no number
// fails the plot; no answer leaves everything as it was. How far the plotter has drawn is
// exact: what was sent less what it still holds.
#pragma once

#include "send/pacer.hpp"

namespace zmf::send {

class QueryPacer final : public Pacer {
  public:
    explicit QueryPacer(const PacerSetup& setup);

    Link::Result allow(const Pending& pending, std::size_t& n) override;
    Link::Result wrote(std::size_t n) override;
    Link::Result wait_until_drawn(std::optional<double> model_done_at) override;
    std::optional<long> held() const override { return held_at_answer_; }
    void went_on() override { last_progress_ = now_seconds(); }
    bool checks_errors() const override { return true; }
    bool failure_said() const override { return answer_failed_; }

  private:
    // Waits about as long as the plotter needs to make room for a good share of its buffer
    // (at least wanted bytes, of the stream_left still to send), then asks how much there is.
    Link::Result renew_credit(std::size_t wanted, uint64_t stream_left);
    Link::Result ask_free_space();
    void take_free_answer(long answered);
    // Whether the plotter's status says its buffer is empty (for one whose free space stops
    // short of its buffer's size).
    bool says_empty();

    Link& link_;
    const SendOptions& options_;
    PlotMessages& messages_;
    std::function<void()> answered_;
    long buffer_size_ = 1;
    long credit_ = 0;  // what the last answer still allows
    long held_at_answer_ = 0;
    long sent_since_answer_ = 0;
    double answered_at_ = 0;
    double rate_ = 0;  // bytes a second the plotter draws, as its answers tell
    double next_wait_ = 0.01;
    int answers_ = 0;
    double last_progress_ = 0;  // when the plotter last took or drew something
    bool answer_failed_ = false;
};

}  // namespace zmf::send
