// The plotter's last error at the end of a plot: each answer to ESC . E judged, and the error
// a plotter reports given back with the plot's outcome, for the station to word.
#include "send/plotter_errors.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "io/byte_sink.hpp"
#include "io/message_sink.hpp"
#include "send/run.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"

namespace zmf::send {
namespace {

using Kind = Link::NumberAnswer::Kind;

TEST(PlotterErrors, EachAnswerIsJudged) {
    const struct {
        const char* name;
        Link::NumberAnswer answer;
        bool check_errors;
        const char* failure;  // the failure's message; none where the plot is good
        const char* said;     // what is said besides (a warning)
    } cases[] = {
        {"no error", {Kind::number, 0, "0"}, false, nullptr, ""},
        {"no error, checked", {Kind::number, 0, "0"}, true, nullptr, ""},
        {"an overflow",
         {Kind::number, 16, "16"},
         false,
         "rdglsend: the plotter reports error 16 (input buffer overflow) to ESC . E: the plot lost "
         "bytes or misread them; plot it again\n",
         ""},
        {"another error",
         {Kind::number, 4, "4"},
         true,
         "rdglsend: the plotter reports error 4 to ESC . E: the plot lost bytes or misread them; "
         "plot it again\n",
         ""},
        {"no answer",
         {Kind::none, 0, ""},
         false,
         nullptr,
         "rdglsend: warning: the plotter does not answer ESC . E; whether it lost bytes is not "
         "known\n"},
        {"no answer, checked",
         {Kind::none, 0, ""},
         true,
         "rdglsend: the plotter does not answer ESC . E; whether it lost bytes is not known\n",
         ""},
        {"no number",
         {Kind::not_a_number, 0, "x"},
         false,
         nullptr,
         "rdglsend: warning: the plotter answered 'x' to ESC . E; whether it lost bytes is not "
         "known\n"},
        {"no number, checked",
         {Kind::not_a_number, 0, "x"},
         true,
         "rdglsend: the plotter answered 'x' to ESC . E; whether it lost bytes is not known\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        zmf::io::StringSink sink(said);
        zmf::io::TextMessages text(sink);
        PlotMessages messages(text);
        SendOptions options;
        options.check_errors = c.check_errors;
        zmf::io::Status judged = judge_last_error(c.answer, options, messages);
        EXPECT_EQ(judged.ok(), c.failure == nullptr);
        EXPECT_EQ(judged.message(), c.failure != nullptr ? c.failure : "");
        EXPECT_EQ(said, c.said);
    }
}

// A plotter that lies about its buffer overflows: the plot fails with the error it reported,
// said once, as the outcome's message and as a value.
TEST(PlotterErrors, TheReportedErrorIsTheOutcomes) {
    namespace fs = std::filesystem;
    fs::path dir = zmf::test::scratch_dir("plotter_errors_outcome");
    zmf::test::write_file(dir / "plot.rd", zmf::test::plot_stream(3000));
    zmf::test::PlotterSetup setup;
    setup.buffer = 256;
    setup.draw_rate = 3000;
    setup.size_lie = 4096;
    setup.free_lie = 3000;
    zmf::test::SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    SendRequest request;
    request.options.stream = (dir / "plot.rd").string();
    request.options.device = plotter.port();
    request.options.handshake = Handshake::query;
    request.options.progress = ProgressStyle::quiet;
    request.options.no_journal = true;
    std::string said;
    zmf::io::StringSink sink(said);
    zmf::io::TextMessages messages(sink);
    SendOutcome outcome = send_stream(request, messages, {});
    plotter.settle();
    const std::string reported =
        "rdglsend: the plotter reports error 16 (input buffer overflow) to ESC . E: the plot lost "
        "bytes or misread them; plot it again\n";
    EXPECT_EQ(outcome.ending, Ending::failed) << said;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.message, reported);
    EXPECT_EQ(outcome.details.plotter_error, 16);
    EXPECT_EQ(said, reported);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::send
