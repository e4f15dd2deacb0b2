// ENQ/ACK pacing: each block of --block bytes goes after the plotter's ACK to an ENQ, which it
// sends when it has room for a block.
#pragma once

#include "send/pacer.hpp"

namespace zmf::send {

class EnqAckPacer final : public Pacer {
  public:
    EnqAckPacer(Link& link, const SendOptions& options, PlotMessages& messages)
        : link_(link), options_(options), messages_(messages) {}

    Link::Result allow(const Pending& pending, std::size_t& n) override;
    Link::Result wrote(std::size_t) override { return Link::Result::done; }
    Link::Result wait_until_drawn(std::optional<double> model_done_at) override;
    bool checks_errors() const override { return options_.check_errors; }

  private:
    Link& link_;
    const SendOptions& options_;
    PlotMessages& messages_;
    bool warned_ = false;  // that the driver cannot tell what it holds
};

}  // namespace zmf::send
