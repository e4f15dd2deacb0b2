// What the station says went wrong with a job: each sender's ending with its code and values,
// the conversion's refusals, and the problems kept in the job store read back, an older
// station's plain messages among them.
#include "station/problems.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "station/station.hpp"

namespace zmf::station {
namespace {

namespace json = boost::json;

PlotterConfig plotter_on(const std::string& port, double timeout = 30) {
    PlotterConfig plotter;
    plotter.name = "desk";
    plotter.device.port = port;
    plotter.device.settings.timeout = timeout;
    return plotter;
}

// What state each ending of a plot leaves its job in: a plot stopped by the station's closing
// is to be resumed, not stopped; one that found its port taken is as it was before it began
// (ready to plot, or interrupted, to be resumed); a fault leaves it to be resumed.
TEST(Problems, EachEndingOfAPlotLeavesItsJobInItsState) {
    using send::Ending;
    const struct {
        Ending ending;
        bool closing;
        bool resume;
        JobState state;
    } cases[] = {
        {Ending::done, false, false, JobState::done},
        {Ending::stopped, false, false, JobState::stopped},
        {Ending::stopped, false, true, JobState::stopped},
        {Ending::stopped, true, false, JobState::interrupted},
        {Ending::stopped, true, true, JobState::interrupted},
        {Ending::device_busy, false, false, JobState::ready},
        {Ending::device_busy, false, true, JobState::interrupted},
        {Ending::device_busy, true, true, JobState::interrupted},
        {Ending::usage, false, false, JobState::failed},
        {Ending::device_refused, false, true, JobState::failed},
        {Ending::not_resumable, false, true, JobState::interrupted},
        {Ending::failed, false, false, JobState::interrupted},
        {Ending::device_missing, false, false, JobState::interrupted},
        {Ending::device_gone, false, false, JobState::interrupted},
        {Ending::stalled, false, false, JobState::interrupted},
        {Ending::hung_up, false, false, JobState::interrupted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_of(state_after(c.ending, c.closing, c.resume)), name_of(c.state))
            << "ending " << static_cast<int>(c.ending) << ", closing " << c.closing << ", resume "
            << c.resume;
    }
}

TEST(Problems, EachEndingOfAPlotHasItsCodeAndValues) {
    struct Case {
        send::Ending ending;
        send::EndingDetails details;
        bool closing;
        double timeout;        // the plotter's URI's, or the sender's 30 s
        std::string expected;  // the problem for the page, as JSON
    };
    const Case cases[] = {
        {send::Ending::stalled, {}, false, 30, R"({"seconds":3E1,"code":"plotter_silent"})"},
        {send::Ending::stalled, {}, false, 12.5, R"({"seconds":1.25E1,"code":"plotter_silent"})"},
        {send::Ending::device_gone, {}, false, 30, R"({"port":"/dev/ttyUSB0","code":"port_gone"})"},
        {send::Ending::device_busy,
         {.holder = "process 1234 (rdglsend)"},
         false,
         30,
         R"x({"port":"/dev/ttyUSB0","holder":"process 1234 (rdglsend)","code":"port_busy"})x"},
        {send::Ending::not_resumable,
         {.instruction = "SC"},
         false,
         30,
         R"({"instruction":"SC","code":"not_resumable"})"},
        {send::Ending::stopped, {}, true, 30, R"({"code":"station_closed"})"},
        {send::Ending::stopped, {}, false, 30, R"({"code":"stopped"})"},
        {send::Ending::failed,
         {.no_answer_seconds = 2},
         false,
         30,
         R"({"seconds":2E0,"code":"plotter_no_answer"})"},
        {send::Ending::failed,
         {.plotter_error = 4},
         false,
         30,
         R"({"number":4,"code":"plotter_error"})"},
        {send::Ending::failed, {}, false, 30, R"({"code":"plot_failed"})"},
        {send::Ending::device_missing,
         {},
         false,
         30,
         R"({"port":"/dev/ttyUSB0","code":"port_missing"})"},
    };
    for (const Case& c : cases) {
        Problem problem = plot_problem(c.ending, c.details, "the sender's message",
                                       plotter_on("/dev/ttyUSB0", c.timeout), c.closing);
        EXPECT_EQ(json::serialize(problem_json(problem)), c.expected) << c.expected;
        if (!c.closing) {
            EXPECT_EQ(problem.message, "the sender's message");
        }
    }
}

TEST(Problems, ConversionRefusalsAreNamedByWhoRefusedAndWhy) {
    // The converter's own texts, in English, are no reason a page shows in another language:
    // a metafile that is none, and an upload that cannot be read, have codes of their own.
    EXPECT_EQ(json::serialize(problem_json(metafile_problem(
                  zmf::driver::ConversionFailure::incompatible, "Incompatible ZMF file."))),
              R"({"code":"metafile_incompatible"})");
    EXPECT_EQ(metafile_problem(zmf::driver::ConversionFailure::input_read, "Read error").code,
              "metafile_unreadable");
    // The stream it makes not written: the station's disk, not the metafile, is at fault.
    EXPECT_EQ(json::serialize(problem_json(
                  metafile_problem(zmf::driver::ConversionFailure::output_write, "Disk full."))),
              R"({"code":"stream_unwritable"})");
    EXPECT_EQ(metafile_problem(zmf::driver::ConversionFailure::output_open, "Cannot open").code,
              "stream_unwritable");
    EXPECT_EQ(json::serialize(problem_json(metafile_problem(
                  zmf::driver::ConversionFailure::illegal_option, "Illegal option."))),
              R"({"reason":"Illegal option.","code":"metafile_refused"})");
    EXPECT_EQ(preview_problem("rdgl2svg: input '/s/1/stream.rd' is no plotter stream: n").code,
              "no_plot");
    EXPECT_EQ(preview_problem("rdgl2svg: cannot read input").code, "preview_failed");
    EXPECT_EQ(json::serialize(problem_json(keeping_problem("the stream cannot be kept: No space "
                                                           "left on device"))),
              R"({"reason":"No space left on device","code":"cannot_keep"})");
}

// A problem is kept with its message and read back whole; a plain message (kept by an older
// station) or text that is no problem's is the code "failed" with that message.
TEST(Problems, AKeptProblemIsReadBackAndAnOlderMessageStaysAMessage) {
    Problem kept = plot_problem(send::Ending::device_gone, {}, "rdglsend: the port has gone",
                                plotter_on("/dev/ttyS0"), false);
    Problem back = read_problem(kept_text(kept));
    EXPECT_EQ(back.code, "port_gone");
    EXPECT_EQ(back.message, "rdglsend: the port has gone");
    EXPECT_EQ(json::serialize(back.values), R"({"port":"/dev/ttyS0"})");
    for (const char* older : {"the station was closed", "{not json", "{\"code\": 3}", "[1]"}) {
        Problem read = read_problem(older);
        EXPECT_EQ(read.code, "failed") << older;
        EXPECT_EQ(read.message, older);
    }
}

}  // namespace
}  // namespace zmf::station
