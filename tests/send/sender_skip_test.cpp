// Leaving a pen's lines out, as the sender's engine does it when the one asked for a pen
// answers so (the plot station's Skip this pen): the stream goes on at the next selection of
// another pen after the preamble that puts the plotter into its state there, each later part
// of that pen is left out too, and the journal keeps the pen for a resume. Where the state
// after the lines cannot be put back, the skip is not offered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/byte_sink.hpp"
#include "send/journal.hpp"
#include "send/run.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/sender_support.hpp"
#include "tests/helpers/simulated_plotter.hpp"

namespace zmf::send {
namespace {

namespace fs = std::filesystem;
using zmf::test::read_file;
using zmf::test::scratch_dir;
using zmf::test::write_file;

// Answers each pen change as told (put in where it is not told), and notes what was asked.
class PenAnswers final : public PlotControl {
  public:
    explicit PenAnswers(std::map<int, PenAnswer> answers) : answers_(std::move(answers)) {}
    bool pause_requested() override { return false; }
    bool holds_for_pens() override { return true; }
    bool hold(Hold, int) override { return true; }
    bool offers_skip() const override { return true; }
    PenAnswer pen_wanted(const PenWanted& wanted) override {
        asked.push_back(wanted);
        auto answer = answers_.find(wanted.pen);
        return answer == answers_.end() ? PenAnswer::put_in : answer->second;
    }
    std::vector<PenWanted> asked;

  private:
    std::map<int, PenAnswer> answers_;
};

struct Sent {
    SendOutcome outcome;
    std::string bytes;  // what the device took
};

// Sends stream to a file through the engine, its journal in the folder (resumed from where
// resume_journal is given), the pens answered by answers.
Sent send_with(const fs::path& dir, const std::string& stream, PenAnswers& answers,
               const std::string& resume_journal = "") {
    write_file(dir / "plot.rd", stream);
    fs::remove(dir / "copy.rd");
    SendRequest request;
    request.options.stream = (dir / "plot.rd").string();
    request.options.device = (dir / "copy.rd").string();
    request.options.progress = ProgressStyle::quiet;
    request.options.journal = (dir / "plot.journal").string();
    request.options.resume = resume_journal;
    SenderContext context;
    context.control = &answers;
    std::string said;
    zmf::io::StringSink sink(said);
    zmf::io::TextMessages messages(sink);
    SendOutcome outcome = send_stream(request, messages, context);
    EXPECT_TRUE(outcome.ending == Ending::done) << said;
    return {outcome, read_file(dir / "copy.rd")};
}

std::vector<int> pens_asked(const PenAnswers& answers) {
    std::vector<int> pens;
    for (const PenWanted& wanted : answers.asked) {
        pens.push_back(wanted.pen);
    }
    return pens;
}

// Pen 2's lines are left out: after them the plotter is put back at (300,0), the pen up, and
// the stream goes on at pen 1's selection, which the holder still holds (nothing asked). Each
// later part of pen 2 is left out too, without asking again.
TEST(SenderSkip, ASkippedPensLinesAreLeftOut) {
    fs::path dir = scratch_dir("sender_skip");
    const struct {
        const char* name;
        std::string stream;
        std::string sent;
        std::vector<int> asked;
    } cases[] = {
        {"once",
         "IN;SP1;PU0,0;PD100,100;SP2;PD200,0;PD300,0;SP1;PD0,0;SP0;",
         "IN;SP1;PU0,0;PD100,100;IN;PA;PU300,0;SP1;PD0,0;SP0;",
         {1, 2}},
        {"twice, at the end",
         "IN;SP1;PD1,1;SP2;PD2,2;SP3;PD3,3;SP2;PD4,4;",
         "IN;SP1;PD1,1;IN;PA;PU2,2;SP3;PD3,3;",
         {1, 2, 3}},
        {"with its own speed and size",
         "IN;VS20;SP1;PD1,1;SP2;SI0.3,0.4;PR;PD5,5;SP1;PD6,6;SP0;",
         "IN;VS20;SP1;PD1,1;IN;PA;VS20;SI0.3,0.4;PU6,6;PR;SP1;PD6,6;SP0;",
         {1, 2}},
    };
    for (const auto& c : cases) {
        PenAnswers answers({{2, PenAnswer::skip}});
        Sent sent = send_with(dir, c.stream, answers);
        EXPECT_EQ(sent.bytes, c.sent) << c.name;
        EXPECT_EQ(pens_asked(answers), c.asked) << c.name;
        EXPECT_EQ(sent.outcome.summary.skipped_pens, std::vector<int>{2}) << c.name;
        std::optional<JournalEntry> kept = read_journal((dir / "plot.journal").string());
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->skipped_pens, std::vector<int>{2}) << c.name;
    }
    fs::remove_all(dir);
}

// Where an instruction the plotter model cannot follow (a scale) comes before the end of the
// pen's lines, the plotter's state there cannot be put back: the skip is not offered, and an
// answer that skips all the same stops the plot rather than draw with another pen.
TEST(SenderSkip, NoSkipWhereTheStateAfterCannotBePutBack) {
    fs::path dir = scratch_dir("sender_skip_unfollowed");
    const std::string stream = "IN;SP1;PD1,1;SP2;SC0,100,0,100;PD2,2;SP1;PD3,3;SP0;";
    PenAnswers answers({});
    Sent sent = send_with(dir, stream, answers);
    EXPECT_EQ(sent.bytes, stream);
    ASSERT_EQ(pens_asked(answers), (std::vector<int>{1, 2, 1}));
    EXPECT_TRUE(answers.asked[0].skippable) << "pen 1's lines end at pen 2, before the scale";
    EXPECT_FALSE(answers.asked[1].skippable);

    PenAnswers skipping({{2, PenAnswer::skip}});
    write_file(dir / "plot.rd", stream);
    SendRequest request;
    request.options.stream = (dir / "plot.rd").string();
    request.options.device = (dir / "copy.rd").string();
    request.options.progress = ProgressStyle::quiet;
    request.options.no_journal = true;
    SenderContext context;
    context.control = &skipping;
    std::string said;
    zmf::io::StringSink sink(said);
    zmf::io::TextMessages messages(sink);
    SendOutcome outcome = send_stream(request, messages, context);
    EXPECT_EQ(outcome.ending, Ending::stopped) << said;
    EXPECT_EQ(read_file(dir / "copy.rd"), "IN;SP1;PD1,1;PU;") << said;
    fs::remove_all(dir);
}

// A resume leaves out the pens its journal says were skipped, without asking for them, from
// before their lines and from inside them alike.
TEST(SenderSkip, AResumeLeavesOutThePensSkippedBefore) {
    fs::path dir = scratch_dir("sender_skip_resume");
    const std::string stream = "IN;SP1;PU0,0;PD100,100;SP2;PD200,0;PD300,0;SP1;PD0,0;SP0;";
    const struct {
        std::size_t at;
        std::string sent;
    } cases[] = {
        {stream.find("PD100,100;"), "IN;PA;SP1;PU0,0;PD100,100;IN;PA;PU300,0;SP1;PD0,0;SP0;"},
        // Inside pen 2's lines: the preamble selects no pen, and the holder is asked for pen 1.
        {stream.find("PD300,0;"), "IN;PA;PU200,0;IN;PA;PU300,0;SP1;PD0,0;SP0;"},
    };
    for (const auto& c : cases) {
        write_file(dir / "cut.journal", zmf::test::journal_text(stream, c.at) + "skipped-pens 2\n");
        PenAnswers answers({});
        Sent sent = send_with(dir, stream, answers, (dir / "cut.journal").string());
        EXPECT_EQ(sent.bytes, c.sent) << c.at;
        for (const PenWanted& wanted : answers.asked) {
            EXPECT_NE(wanted.pen, 2) << c.at << ": a skipped pen is not asked for again";
        }
        EXPECT_EQ(sent.outcome.summary.skipped_pens, std::vector<int>{2}) << c.at;
    }
    fs::remove_all(dir);
}

// On a plotter paced at the line rate, a pen change waits for the time the plotter model
// gives what was sent; the lines left out take none of it: the next pen is asked for at once,
// and the plot ends in seconds, not after the minutes that pen 2's lines would have taken (a
// stop after 20 s ends a plot that waits for them).
TEST(SenderSkip, LinesLeftOutAreNotWaitedFor) {
    fs::path dir = scratch_dir("sender_skip_estimate");
    std::string stream = "IN;SP1;";
    for (int i = 0; i < 700; ++i) {
        stream += "PU0,0;";  // pen 1's part takes no time
    }
    // Pen 2's part: a first stretch that takes no time (the time model's samples are some
    // kilobytes apart), then minutes of drawing.
    stream += "SP2;";
    for (int i = 0; i < 700; ++i) {
        stream += "PU0,0;";
    }
    for (int i = 0; i < 255; ++i) {
        stream += "PD10000,0;PD0,0;";
    }
    stream += "SP3;";
    for (int i = 0; i < 50; ++i) {
        stream += "PD4000,0;PD0,0;";
    }
    stream += "SP0;";
    write_file(dir / "plot.rd", stream);
    zmf::test::PlotterSetup setup;
    setup.buffer = 100000;
    zmf::test::SimulatedPlotter plotter(setup);
    ASSERT_TRUE(plotter.ok());
    SendRequest request;
    request.options.stream = (dir / "plot.rd").string();
    request.options.device = plotter.port();
    request.options.handshake = Handshake::none;
    request.options.line.baud = 115200;
    request.options.progress = ProgressStyle::quiet;
    request.options.journal = (dir / "plot.journal").string();
    std::atomic<int> stop{0};
    std::atomic<bool> ended{false};
    PenAnswers answers({{2, PenAnswer::skip}});
    SenderContext context;
    context.control = &answers;
    context.stop = &stop;
    std::thread stopper([&stop, &ended] {
        for (int i = 0; i < 2000 && !ended; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop = ended ? 0 : 1;
    });
    std::string said;
    zmf::io::StringSink sink(said);
    zmf::io::TextMessages messages(sink);
    SendOutcome outcome = send_stream(request, messages, context);
    ended = true;
    stopper.join();
    EXPECT_EQ(outcome.ending, Ending::done) << said;
    EXPECT_EQ(pens_asked(answers), (std::vector<int>{1, 2, 3}));
    plotter.settle();
    std::size_t second = stream.find("SP2;");
    std::size_t third = stream.find("SP3;");
    EXPECT_TRUE(plotter.received() ==
                stream.substr(0, second) + "IN;PA;PU0,0;" + stream.substr(third))
        << "pen 2's lines left out, the plotter put back at (0,0)";
    fs::remove_all(dir);
}

// The pens left out are a line of their own, which an older sender passes over; a journal
// without it leaves none out, and one whose list is no list of pens is no journal.
TEST(SenderSkip, TheJournalKeepsThePensLeftOut) {
    fs::path dir = scratch_dir("sender_skip_journal");
    std::string path = (dir / "plot.journal").string();
    ASSERT_TRUE(write_journal(path, {100, 0xab, 40, {3, 5}}));
    EXPECT_EQ(read_file(path),
              "rdglsend journal 1\nstream-size 100\nstream-hash 00000000000000ab\ndrawn 40\n"
              "skipped-pens 3,5\n");
    std::optional<JournalEntry> kept = read_journal(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->skipped_pens, (std::vector<int>{3, 5}));
    ASSERT_TRUE(write_journal(path, {100, 0xab, 40}));
    EXPECT_EQ(read_file(path).find("skipped"), std::string::npos);
    for (const char* wrong : {"3,x", "3,,5", "0", "-2", ""}) {
        write_file(path,
                   "rdglsend journal 1\nstream-size 100\nstream-hash 00000000000000ab\n"
                   "drawn 40\nskipped-pens " +
                       std::string(wrong) + "\n");
        EXPECT_FALSE(read_journal(path)) << wrong;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::send
