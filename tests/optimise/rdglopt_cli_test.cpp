// rdglopt as a user runs it: the chart, every fixture's stream and generated ones, optimised
// and drawn by the preview without smoothing, give the very pixels of the streams as written; the
// command line's errors, and an output that a failed run leaves as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/optimise/drawn_picture.hpp"

namespace zmf::optimise {
namespace {

namespace fs = std::filesystem;
using zmf::test::Outcome;
using zmf::test::read_file;
using zmf::test::run_program;
using zmf::test::write_file;

// Runs with dir given to run_program, so the tests name files relative to it and read them back as
// dir / name. The default, empty stdin_path is for runs that take their input from a named file.
Outcome rdglopt(const fs::path& dir, const std::vector<std::string>& args,
                const fs::path& stdin_path = {}) {
    return run_program(RDGLOPT_BINARY, dir, args, stdin_path);
}

// The PNG the preview draws of a stream without smoothing, at dpi.
std::string unsmoothed_png(const fs::path& dir, const std::string& stream, const std::string& dpi) {
    // The picture is named after its stream, so a second call at another dpi writes the same name
    // again; the bytes have to be read before that.
    Outcome drawn = run_program(RDGL2SVG_BINARY, dir,
                                {"--antialias", "none", "--dpi", dpi, stream, stream + ".png"}, {});
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a string cannot do.
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    return read_file(dir / (stream + ".png"));
}

TEST(RdgloptCli, TheOptimisedStreamsGiveTheInputsPixels) {
    fs::path dir = zmf::test::scratch_dir("rdglopt_chart");
    Outcome converted = run_program(ZMF2RD_BINARY, dir,
                                    {std::string(ZMF_EXAMPLES_DIR) + "/chart.zmf", "chart.rd"}, {});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::vector<std::string> streams = {"chart.rd"};
    // Every fixture's stream that draws.
    for (const auto& entry : fs::directory_iterator(ZMF_FIXTURES_DIR)) {
        fs::path stream = entry.path() / "expected.rd";
        if (fs::exists(stream) && read_file(stream).find("PD") != std::string::npos) {
            std::string name = entry.path().filename().string() + ".rd";
            write_file(dir / name, read_file(stream));
            streams.push_back(name);
        }
    }
    // The last argument keeps unknown instructions and escape sequences out of the generated
    // streams, as those would be barriers to reordering.
    for (unsigned seed : {11u, 12u, 13u}) {
        std::string name = "generated" + std::to_string(seed) + ".rd";
        write_file(dir / name, test::random_stream(seed, 150, 4, false));
        streams.push_back(name);
    }
    for (const std::string& stream : streams) {
        Outcome optimised = rdglopt(dir, {"--report", stream, "opt-" + stream});
        ASSERT_EQ(optimised.status, 0) << optimised.err;
        // Equal pixels prove nothing if the optimiser gave its input back, so the report must not
        // say that it did.
        EXPECT_EQ(optimised.err.find("written as it was"), std::string::npos) << optimised.err;
        // For the chart and the generated streams the bytes must differ as well; the fixtures are
        // not held to this.
        if (stream == "chart.rd" || stream.starts_with("generated")) {
            EXPECT_NE(read_file(dir / stream), read_file(dir / ("opt-" + stream))) << stream;
        }
        for (const std::string dpi : {"100", "300"}) {
            // Whole PNG files are compared, inside EXPECT_TRUE, so that a failure prints the
            // stream and the resolution and not two binary files.
            EXPECT_TRUE(unsmoothed_png(dir, stream, dpi) ==
                        unsmoothed_png(dir, "opt-" + stream, dpi))
                << stream << " at " << dpi << " dpi";
        }
    }
    zmf::test::remove_scratch_dir(dir);
}

TEST(RdgloptCli, TheReportSaysWhatChangedAndWhereTheBarriersAre) {
    fs::path dir = zmf::test::scratch_dir("rdglopt_report");
    write_file(dir / "in.rd",
               "IN;SP1;PU0,0;PD100,0;SP2;PU0,1000;PD100,1000;SP1;PU0,2000;PD100,2000;SP0;PU0,0;");
    // With "-" as the output the stream goes to standard output and the report to standard error,
    // so each can be checked alone.
    Outcome run = rdglopt(dir, {"--report", "in.rd", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 9), "IN;SP1;\r\n");
    // SP1, SP2, SP1, SP0 are four changes; with pen 1's lines together SP1, SP2, SP0 are three.
    EXPECT_NE(run.err.find("  pen changes: 4 -> 3 (25 % fewer)\n"), std::string::npos) << run.err;
    // At 40 units to the millimetre, 4012.48 units become 4004.99: both round to 0.100 m, yet the
    // saving of 7.49 is 0.2 %, so the percentage must come from the unrounded lengths.
    EXPECT_NE(run.err.find("  pen-up travel: 0.100 m -> 0.100 m (0.2 % less)\n"), std::string::npos)
        << run.err;
    // Pen 1 draws two lines of 100 units, 200 in all or 5 mm, whatever their order.
    EXPECT_NE(run.err.find("  pen 1: 0.005 m -> 0.005 m pen down\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("    byte 0: IN (the plotter's initialisation)\n"), std::string::npos)
        << run.err;
    // How long each part of the run took, reading and the check among them.
    EXPECT_TRUE(std::regex_search(run.err, std::regex("\n  run: reading [0-9]+\\.[0-9]{2} s, "
                                                      "ordering [0-9]+\\.[0-9]{2} s, writing "
                                                      "[0-9]+\\.[0-9]{2} s, checking "
                                                      "[0-9]+\\.[0-9]{2} s\n")))
        << run.err;
    zmf::test::remove_scratch_dir(dir);
}

TEST(RdgloptCli, ErrorsLeaveTheOutputAsItWas) {
    fs::path dir = zmf::test::scratch_dir("rdglopt_errors");
    write_file(dir / "in.rd", "SP1;PD10,0;");
    write_file(dir / "out.rd", "old");
    const struct {
        const char* name;
        std::vector<std::string> args;
        // 2 where the command line itself is wrong, 1 where it is well formed but a file cannot be
        // used.
        int status;
        std::string message;
    } cases[] = {
        {"no operands", {}, 2, "rdglopt: missing operand\n"},
        {"three operands", {"in.rd", "out.rd", "x"}, 2, "rdglopt: too many operands\n"},
        {"an unknown option",
         {"--fast", "in.rd", "out.rd"},
         2,
         "rdglopt: unknown option '--fast'\n"},
        {"a budget out of range",
         {"--budget", "-1", "in.rd", "out.rd"},
         2,
         "rdglopt: --budget: '-1' is no number of seconds from 0 to 3600\n"},
        {"a missing input",
         {"none.rd", "out.rd"},
         1,
         "rdglopt: cannot open input 'none.rd': No such file or directory\n"},
        {"the output is the input",
         {"in.rd", "./in.rd"},
         1,
         "rdglopt: output './in.rd' is the input file\n"},
        {"a folder as the input", {".", "out.rd"}, 1, "rdglopt: input '.' is a folder\n"},
        {"an output in no folder",
         {"in.rd", "none/out.rd"},
         1,
         "rdglopt: cannot write output 'none/out.rd': No such file or directory; it is "
         "unchanged\n"},
    };
    for (const auto& c : cases) {
        Outcome run = rdglopt(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        // Only the start of standard error is compared, so more text may follow the message.
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << c.name;
        // Both files are read again after each case, as all the cases share them: a run that
        // touched either is caught under its own name.
        EXPECT_EQ(read_file(dir / "out.rd"), "old") << c.name;
        EXPECT_EQ(read_file(dir / "in.rd"), "SP1;PD10,0;") << c.name;
    }
    zmf::test::remove_scratch_dir(dir);
}

// An input that does not fit in memory (here an endless one, under a limit of 512 MiB of
// address space) ends the run as a failure that says so, the output as it was.
TEST(RdgloptCli, AnInputTooLargeForMemoryIsAFailureThatSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs more address space than the limit";
#endif
    fs::path dir = zmf::test::scratch_dir("rdglopt_memory");
    write_file(dir / "out.rd", "old");
    // The parentheses keep the limit inside a subshell; ulimit -v counts in KiB, so 524288 is 512
    // MiB. The final echo saves rdglopt's exit status to a file and itself succeeds, so the 0
    // expected from std::system says only that the commands ran.
    std::string command = "cd '" + dir.string() + "' && (ulimit -v 524288; '" +
                          std::string(RDGLOPT_BINARY) +
                          "' - out.rd < /dev/zero 2> err.txt; echo $? > status.txt)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir / "status.txt"), "1\n");
    EXPECT_EQ(read_file(dir / "err.txt"),
              "rdglopt: input '-' is too large to optimise in this computer's memory\n");
    EXPECT_EQ(read_file(dir / "out.rd"), "old");
    zmf::test::remove_scratch_dir(dir);
}

TEST(RdgloptCli, ReadsTheStandardInputAndReplacesTheOutputWhole) {
    fs::path dir = zmf::test::scratch_dir("rdglopt_stdin");
    // Pen-up travel as written: 500.1 to pen 2's line, 510.4 back, 30 home. Regrouped: 10 between
    // pen 1's lines, 500.9 to pen 2's, 510 home.
    write_file(dir / "in.rd", "SP1;PU0,0;PD10,0;SP2;PU0,500;PD0,510;SP1;PU20,0;PD30,0;SP0;PU0,0;");
    write_file(dir / "out.rd", "old");
    Outcome run = rdglopt(dir, {"-", "out.rd"}, dir / "in.rd");
    ASSERT_EQ(run.status, 0) << run.err;
    // Pen 1's lines together, then pen 2: 3 pen changes where there were 4, and 1020.9
    // plotter units of travel where there were 1040.5.
    EXPECT_EQ(read_file(dir / "out.rd"),
              "SP1;\r\nPU0,0;\r\nPD10,0;PU20,0;\r\nPD30,0;SP2;\r\nPU0,500;\r\nPD0,510;SP0;\r\n"
              "PU0,0;\r\n");
    // A failed ASSERT returns before this line, so the scratch folder then stays behind with its
    // files.
    zmf::test::remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::optimise
