// Each pacer on its own, in process, over a real pseudo-terminal with the simulated plotter
// on its far side (or a pipe, where the device is one): how much each lets go, what it sends
// of its own, how it waits, and which one the handshake chooses.
#include "send/pacer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/descriptor.hpp"
#include "io/serial_port.hpp"
#include "send/enq_ack_pacer.hpp"
#include "send/handshake.hpp"
#include "send/kernel_pacer.hpp"
#include "send/line_pacer.hpp"
#include "send/query_pacer.hpp"
#include "tests/helpers/pseudo_terminal.hpp"
#include "tests/helpers/simulated_plotter.hpp"

namespace zmf::send {
namespace {

// The messages a pacer says, kept.
class KeptMessages final : public zmf::io::MessageSink {
  public:
    void say(zmf::io::Severity severity, std::string_view text) override {
        said.push_back({severity, std::string(text)});
    }
    struct Message {
        zmf::io::Severity severity;
        std::string text;
    };
    std::vector<Message> said;
};

double seconds_since(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// The simulated plotter: a buffer drawn at a rate, and what else the test sets.
template <typename Set>
zmf::test::PlotterSetup plotter_with(std::size_t buffer, double draw_rate, Set set) {
    zmf::test::PlotterSetup setup;
    setup.buffer = buffer;
    setup.draw_rate = draw_rate;
    set(setup);
    return setup;
}
zmf::test::PlotterSetup plotter_with(std::size_t buffer, double draw_rate = 20000) {
    return plotter_with(buffer, draw_rate, [](zmf::test::PlotterSetup&) {});
}

// A serial line to the simulated plotter, set up as a plot sets it up, and a link over it.
struct LineToPlotter {
    explicit LineToPlotter(zmf::test::PlotterSetup setup, zmf::io::LineSettings line = {})
        : plotter(setup) {
        zmf::io::Result<zmf::io::SerialPort> opened = zmf::io::SerialPort::open(plotter.port());
        EXPECT_TRUE(opened.ok()) << opened.message();
        port = std::make_unique<zmf::io::SerialPort>(std::move(opened.value()));
        EXPECT_TRUE(port->apply(line).ok());
        link = std::make_unique<Link>(*port, port.get());
    }
    zmf::test::SimulatedPlotter plotter;
    std::unique_ptr<zmf::io::SerialPort> port;
    std::unique_ptr<Link> link;
    KeptMessages sink;
    PlotMessages messages{sink};
};

SendOptions options_with(long baud, long block, double timeout = 2) {
    SendOptions options;
    options.line.baud = baud;
    options.block = block;
    options.timeout = timeout;
    options.reply_timeout = 0.5;
    return options;
}

// ---- The choice --------------------------------------------------------------------------

TEST(Pacers, TheHandshakeChoosesThePacerAndTheKernelPacesAnyOtherDevice) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    zmf::io::Descriptor reader(ends[0]);
    zmf::io::Descriptor writer(ends[1]);
    Link link(writer);
    SendOptions options;
    KeptMessages sink;
    PlotMessages messages(sink);
    auto made = [&](Handshake handshake, DeviceKind device) {
        return make_pacer({.link = link,
                           .options = options,
                           .handshake = handshake,
                           .device = device,
                           .stream_size = 1000,
                           .buffer_size = 60,
                           .first_free = 60,
                           .messages = messages});
    };
    const Handshake line_modes[] = {Handshake::xonxoff, Handshake::rtscts, Handshake::none};
    for (Handshake h : line_modes) {
        EXPECT_NE(dynamic_cast<LinePacer*>(made(h, DeviceKind::serial).get()), nullptr);
    }
    EXPECT_NE(dynamic_cast<QueryPacer*>(made(Handshake::query, DeviceKind::serial).get()), nullptr);
    EXPECT_NE(dynamic_cast<EnqAckPacer*>(made(Handshake::enqack, DeviceKind::serial).get()),
              nullptr);
    for (DeviceKind device : {DeviceKind::printer, DeviceKind::pipe, DeviceKind::file}) {
        for (Handshake h : {Handshake::none, Handshake::query, Handshake::enqack}) {
            std::unique_ptr<Pacer> pacer = made(h, device);
            EXPECT_NE(dynamic_cast<KernelPacer*>(pacer.get()), nullptr);
            EXPECT_FALSE(pacer->checks_errors());
            EXPECT_FALSE(pacer->held().has_value());
        }
    }
    // Only query pacing tells how far the plotter has drawn, and asks for its errors always.
    EXPECT_TRUE(made(Handshake::query, DeviceKind::serial)->held().has_value());
    EXPECT_TRUE(made(Handshake::query, DeviceKind::serial)->checks_errors());
    EXPECT_FALSE(made(Handshake::xonxoff, DeviceKind::serial)->checks_errors());
    options.check_errors = true;
    EXPECT_TRUE(made(Handshake::xonxoff, DeviceKind::serial)->checks_errors());
    EXPECT_TRUE(made(Handshake::enqack, DeviceKind::serial)->checks_errors());
}

// A printer port, a pipe or a file takes no handshake but the kernel's; a serial port takes
// what is asked for, and only automatic and query ask the plotter before the plot.
TEST(Pacers, TheDeviceTakesTheHandshakeItCan) {
    const struct {
        DeviceKind device;
        Handshake asked;
        bool check_errors;
        std::optional<Handshake> taken;
        const char* refusal;
    } cases[] = {
        {DeviceKind::serial, Handshake::automatic, false, Handshake::automatic, ""},
        {DeviceKind::serial, Handshake::enqack, true, Handshake::enqack, ""},
        {DeviceKind::pipe, Handshake::automatic, false, Handshake::none, ""},
        {DeviceKind::file, Handshake::none, false, Handshake::none, ""},
        {DeviceKind::printer, Handshake::query, false, std::nullopt,
         "rdglsend: --handshake query needs a serial port; the kernel paces a printer port or "
         "a file\n"},
        {DeviceKind::file, Handshake::xonxoff, false, std::nullopt,
         "rdglsend: --handshake xonxoff needs a serial port; the kernel paces a printer port or "
         "a file\n"},
        {DeviceKind::printer, Handshake::automatic, true, std::nullopt,
         "rdglsend: --check-errors needs a serial port to ask on\n"},
    };
    for (const auto& c : cases) {
        SendOptions options;
        options.handshake = c.asked;
        options.check_errors = c.check_errors;
        zmf::io::Result<Handshake> taken = handshake_on(c.device, options);
        ASSERT_EQ(taken.ok(), c.taken.has_value()) << c.refusal;
        if (c.taken) {
            EXPECT_EQ(taken.value(), *c.taken);
        } else {
            EXPECT_EQ(taken.message(), c.refusal);
        }
    }
    EXPECT_EQ(flow_control_of(Handshake::xonxoff), zmf::io::FlowControl::xonxoff);
    EXPECT_EQ(flow_control_of(Handshake::rtscts), zmf::io::FlowControl::rtscts);
    for (Handshake h :
         {Handshake::automatic, Handshake::query, Handshake::enqack, Handshake::none}) {
        EXPECT_EQ(flow_control_of(h), zmf::io::FlowControl::none);
    }
    EXPECT_TRUE(asks_free_space_first(DeviceKind::serial, Handshake::automatic));
    EXPECT_TRUE(asks_free_space_first(DeviceKind::serial, Handshake::query));
    EXPECT_FALSE(asks_free_space_first(DeviceKind::serial, Handshake::xonxoff));
    EXPECT_FALSE(asks_free_space_first(DeviceKind::pipe, Handshake::automatic));
}

// ---- The kernel's pace -------------------------------------------------------------------

TEST(Pacers, TheKernelTakesAHundredthOfTheStreamAtATime) {
    const struct {
        uint64_t stream_size;
        std::size_t piece;
    } cases[] = {{1000, 512}, {51'200, 512}, {1'000'000, 10'000}, {100'000'000, 65'536}};
    std::string bytes(100'000, 'x');
    for (const auto& c : cases) {
        KernelPacer pacer(c.stream_size);
        std::size_t n = 0;
        ASSERT_EQ(pacer.allow(Pending::own(bytes, c.stream_size), n), Link::Result::done);
        EXPECT_EQ(n, c.piece) << c.stream_size;
        EXPECT_EQ(pacer.wait_until_drawn(now_seconds() + 60), Link::Result::done);
    }
}

// A piece of the stream never ends inside a device-control sequence: it ends before it, or,
// where the sequence begins the piece, takes it whole though it reaches past the piece.
TEST(Pacers, APieceEndsBeforeADeviceControlSequenceOrTakesItWhole) {
    KernelPacer pacer(1000);  // pieces of 512
    std::string across = std::string(510, 'x') + "\x1b.B" + std::string(100, 'x');
    rdgl::StreamIndex across_index = rdgl::StreamIndex::of(across, rdgl::PenTable{});
    std::size_t n = 0;
    ASSERT_EQ(pacer.allow(Pending::of_stream(across, across_index, 0, false, 1000), n),
              Link::Result::done);
    EXPECT_EQ(n, 510u);
    // The same further on in a stream: the index's places are the stream's, not the piece's.
    std::string further = std::string(400, 'x') + across;
    rdgl::StreamIndex further_index = rdgl::StreamIndex::of(further, rdgl::PenTable{});
    ASSERT_EQ(pacer.allow(Pending::of_stream(std::string_view(further).substr(400), further_index,
                                             400, false, 1000),
                          n),
              Link::Result::done);
    EXPECT_EQ(n, 510u);
    std::string long_one = "\x1b.I" + std::string(60, '1') + ":" + std::string(600, 'x');
    // Its parameters run to the ":" past the piece's end: a stretch takes it whole.
    std::string begins = std::string(450, 'x') + long_one;
    rdgl::StreamIndex index = rdgl::StreamIndex::of(begins, rdgl::PenTable{});
    ASSERT_EQ(
        pacer.allow(
            Pending::of_stream(std::string_view(begins).substr(450), index, 450, false, 1000), n),
        Link::Result::done);
    EXPECT_GE(n, 64u);
    EXPECT_LE(n, 512u + Pending::kLongestUnit);
    EXPECT_EQ(begins.substr(450, n).find(':'), 63u);
}

// ---- The line's pace ----------------------------------------------------------------------

TEST(Pacers, TheLineRateCountsEveryBitOfACharacter) {
    const struct {
        zmf::io::LineSettings line;
        double bytes_per_second;
    } cases[] = {
        {{9600, 8, zmf::io::Parity::none, 1, zmf::io::FlowControl::none}, 960},
        {{9600, 7, zmf::io::Parity::even, 1, zmf::io::FlowControl::none}, 960},
        {{9600, 8, zmf::io::Parity::odd, 2, zmf::io::FlowControl::none}, 9600.0 / 12},
        {{2400, 8, zmf::io::Parity::none, 2, zmf::io::FlowControl::none}, 2400.0 / 11},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(line_rate(c.line), c.bytes_per_second) << c.line.baud;
    }
}

TEST(Pacers, TheLineGoesInChunksOfAHundredthOfASecondAtMost64Bytes) {
    const struct {
        long baud;
        long block;
        std::size_t chunk;
    } cases[] = {{9600, 80, 64}, {38400, 80, 64}, {2400, 80, 24}, {300, 80, 3}, {9600, 10, 10}};
    std::string bytes(200, 'x');
    for (const auto& c : cases) {
        LineToPlotter line(plotter_with(1 << 16));
        SendOptions options = options_with(c.baud, c.block);
        LinePacer pacer(*line.link, options, line.messages);
        std::size_t n = 0;
        ASSERT_EQ(pacer.allow(Pending::own(bytes, 200), n), Link::Result::done);
        EXPECT_EQ(n, c.chunk) << c.baud << " baud, block " << c.block;
        EXPECT_TRUE(line.sink.said.empty());
    }
}

// Each chunk takes its time on the line once written; before a hold the plotter is given the
// time the model says it needs, at the end none.
TEST(Pacers, TheLinePacerWaitsTheLineTimeAndTheModelsTime) {
    LineToPlotter line(plotter_with(1 << 16));
    SendOptions options = options_with(4800, 80);
    LinePacer pacer(*line.link, options, line.messages);
    auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(pacer.wrote(48), Link::Result::done);  // 48 bytes at 480 a second
    EXPECT_GE(seconds_since(began), 0.099);

    began = std::chrono::steady_clock::now();
    ASSERT_EQ(pacer.wait_until_drawn(now_seconds() + 0.2), Link::Result::done);
    EXPECT_GE(seconds_since(began), 0.19);
    began = std::chrono::steady_clock::now();
    ASSERT_EQ(pacer.wait_until_drawn(std::nullopt), Link::Result::done);
    ASSERT_EQ(pacer.wait_until_drawn(now_seconds() - 5), Link::Result::done);
    EXPECT_LT(seconds_since(began), 0.15);
}

// A line that hung up is a failure of a port gone, not an empty line to write on.
TEST(Pacers, TheLinePacerTellsAPortGoneFromAnEmptyLine) {
    zmf::test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    zmf::io::Result<zmf::io::SerialPort> port = zmf::io::SerialPort::open(pty.port());
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port->apply({}).ok());
    Link link(port.value(), &port.value());
    SendOptions options = options_with(9600, 80);
    KeptMessages sink;
    PlotMessages messages(sink);
    LinePacer pacer(link, options, messages);
    std::string bytes(100, 'x');
    std::size_t n = 0;
    ASSERT_EQ(pacer.allow(Pending::own(bytes, 100), n), Link::Result::done);
    EXPECT_FALSE(link.gone());

    pty.hang_up();
    EXPECT_EQ(pacer.allow(Pending::own(bytes, 100), n), Link::Result::failed);
    EXPECT_TRUE(link.gone());
    EXPECT_EQ(pacer.wait_until_drawn(std::nullopt), Link::Result::failed);
    EXPECT_TRUE(sink.said.empty());
}

// Where the driver cannot tell what it holds, the line's speed paces alone, and that is said
// once.
TEST(Pacers, ADriverThatCannotTellIsSaidOnceAndTheLinePacesAlone) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    zmf::io::Descriptor reader(ends[0]);
    zmf::io::Descriptor writer(ends[1]);
    Link link(writer);  // no serial line to ask
    SendOptions options = options_with(9600, 80);
    KeptMessages sink;
    PlotMessages messages(sink);
    LinePacer pacer(link, options, messages);
    std::string bytes(100, 'x');
    std::size_t n = 0;
    ASSERT_EQ(pacer.allow(Pending::own(bytes, 100), n), Link::Result::done);
    EXPECT_EQ(n, 64u);
    ASSERT_EQ(pacer.allow(Pending::own(bytes, 100), n), Link::Result::done);
    ASSERT_EQ(pacer.wait_until_drawn(std::nullopt), Link::Result::done);
    ASSERT_EQ(sink.said.size(), 1u);
    EXPECT_EQ(sink.said[0].severity, zmf::io::Severity::warning);
    EXPECT_EQ(sink.said[0].text,
              "rdglsend: warning: no serial line; the plot is paced by the line's speed alone\n");
}

// ---- ENQ/ACK ------------------------------------------------------------------------------

TEST(Pacers, EachBlockGoesAfterTheAckToAnEnq) {
    LineToPlotter line(plotter_with(1024, 20000, [](auto& p) { p.enqack = true; }));
    SendOptions options = options_with(9600, 80);
    EnqAckPacer pacer(*line.link, options, line.messages);
    std::string bytes(200, 'x');
    std::size_t n = 0;
    ASSERT_EQ(pacer.allow(Pending::own(bytes, 200), n), Link::Result::done);
    EXPECT_EQ(n, 80u);
    line.plotter.settle();
    EXPECT_EQ(line.plotter.received(), "");  // the ENQ only, which is no byte of the plot
    ASSERT_EQ(line.link->write(std::string_view(bytes).substr(0, n), 1), Link::Result::done);
    line.plotter.settle();
    EXPECT_EQ(line.plotter.received(), std::string(80, 'x'));
}

TEST(Pacers, AnEnqWithoutAckStallsTheLine) {
    LineToPlotter line(plotter_with(1024, 20000, [](auto& p) {
        p.answers = false;
        p.enqack = true;
    }));
    SendOptions options = options_with(9600, 80, 0.3);
    EnqAckPacer pacer(*line.link, options, line.messages);
    std::string bytes(100, 'x');
    std::size_t n = 0;
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(pacer.allow(Pending::own(bytes, 100), n), Link::Result::stalled);
    EXPECT_GE(seconds_since(began), 0.29);
}

// ---- Query -----------------------------------------------------------------------------

// The first answer's room goes without a question; then the plotter is asked, and what its
// answer allows goes; how far it has drawn is what was sent less what it holds.
TEST(Pacers, TheQueryPacerSendsWhatTheAnswersAllow) {
    LineToPlotter line(plotter_with(60, 2000));
    SendOptions options = options_with(9600, 80);
    int answered = 0;
    QueryPacer pacer({.link = *line.link,
                      .options = options,
                      .handshake = Handshake::query,
                      .device = DeviceKind::serial,
                      .stream_size = 1000,
                      .buffer_size = 60,
                      .first_free = 50,
                      .messages = line.messages,
                      .answered = [&] { ++answered; }});
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(pacer.held(), 10);
    std::string bytes(1000, 'x');
    std::size_t n = 0;
    ASSERT_EQ(pacer.allow(Pending::own(bytes, 1000), n), Link::Result::done);
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(line.plotter.queries(), 0);
    ASSERT_EQ(line.link->write(std::string_view(bytes).substr(0, n), 1), Link::Result::done);
    ASSERT_EQ(pacer.wrote(n), Link::Result::done);

    ASSERT_EQ(pacer.allow(Pending::own(bytes, 950), n), Link::Result::done);
    EXPECT_GE(line.plotter.free_space_queries(), 1);
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, 60u);
    EXPECT_GE(answered, 2);
    ASSERT_TRUE(pacer.held().has_value());
    EXPECT_EQ(*pacer.held(), 60 - static_cast<long>(n));

    ASSERT_EQ(pacer.wait_until_drawn(std::nullopt), Link::Result::done);
    EXPECT_EQ(pacer.held(), 0);
    EXPECT_EQ(line.plotter.overflow(), 0u);
}

// An answer larger than the buffer is capped at its size.
TEST(Pacers, AFreeSpaceLargerThanTheBufferIsCapped) {
    LineToPlotter line(plotter_with(60, 2000));
    SendOptions options = options_with(9600, 80);
    QueryPacer pacer({.link = *line.link,
                      .options = options,
                      .handshake = Handshake::query,
                      .device = DeviceKind::serial,
                      .buffer_size = 60,
                      .first_free = 5000,
                      .messages = line.messages});
    std::string bytes(1000, 'x');
    std::size_t n = 0;
    ASSERT_EQ(pacer.allow(Pending::own(bytes, 1000), n), Link::Result::done);
    EXPECT_EQ(n, 60u);
    EXPECT_EQ(pacer.held(), 0);
}

// An answer that is no number fails the plot, said once, by the pacer.
TEST(Pacers, AnAnswerThatIsNoNumberFailsAndIsSaid) {
    LineToPlotter line(plotter_with(60, 2000, [](auto& p) { p.free_text = "abc"; }));
    SendOptions options = options_with(9600, 80);
    QueryPacer pacer({.link = *line.link,
                      .options = options,
                      .handshake = Handshake::query,
                      .device = DeviceKind::serial,
                      .buffer_size = 60,
                      .first_free = 0,
                      .messages = line.messages});
    std::string bytes(100, 'x');
    std::size_t n = 0;
    EXPECT_EQ(pacer.allow(Pending::own(bytes, 100), n), Link::Result::failed);
    EXPECT_TRUE(pacer.failure_said());
    ASSERT_EQ(line.sink.said.size(), 1u);
    EXPECT_EQ(line.sink.said[0].text, "rdglsend: the plotter answered 'abc' to ESC . B\n");
}

// A plotter that draws nothing (its answers show no room come free) stalls the plot after the
// timeout, without a message of the pacer's own.
TEST(Pacers, APlotterThatDrawsNothingStallsTheQueryPacer) {
    LineToPlotter line(plotter_with(60, 2000, [](auto& p) { p.stops_after = 0; }));
    SendOptions options = options_with(9600, 80, 0.4);
    QueryPacer pacer({.link = *line.link,
                      .options = options,
                      .handshake = Handshake::query,
                      .device = DeviceKind::serial,
                      .buffer_size = 60,
                      .first_free = 60,
                      .messages = line.messages});
    std::string bytes(100, 'x');
    std::size_t n = 0;
    ASSERT_EQ(pacer.allow(Pending::own(bytes, 100), n), Link::Result::done);
    ASSERT_EQ(n, 60u);
    ASSERT_EQ(line.link->write(std::string_view(bytes).substr(0, n), 1), Link::Result::done);
    ASSERT_EQ(pacer.wrote(n), Link::Result::done);
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(pacer.allow(Pending::own(bytes, 40), n), Link::Result::stalled);
    EXPECT_GE(seconds_since(began), 0.39);
    EXPECT_EQ(pacer.held(), 60);
    EXPECT_FALSE(pacer.failure_said());
    EXPECT_TRUE(line.sink.said.empty());
}

}  // namespace
}  // namespace zmf::send
