// The programs around the converter follow the GNU conventions, and the preview reads a
// metafile as well as a stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/test_bytes.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_binary;
using test::run_program;
using test::scratch_dir;
using test::write_file;

// The programs built here: rdglopt only where Boost was there to build it.
std::vector<std::pair<std::string, std::string>> programs_built() {
    // Each pair is the path to run and the name that the program must give itself in its help and
    // version texts.
    std::vector<std::pair<std::string, std::string>> programs{{kPreview, "rdgl2svg"},
                                                              {kSender, "rdglsend"}};
#ifdef RDGLOPT_BINARY
    programs.emplace_back(RDGLOPT_BINARY, "rdglopt");
#endif
#ifdef SVG2RD_BINARY
    programs.emplace_back(SVG2RD_BINARY, "svg2rd");
#endif
    return programs;
}

TEST(Conventions, HelpAndVersionGoToStandardOutputWithStatusZero) {
    fs::path dir = scratch_dir("conventions_help");
    for (const auto& [program, name] : programs_built()) {
        test::Outcome help = run_program(program, dir, {"--help"}, "");
        EXPECT_EQ(help.status, 0) << name;
        EXPECT_EQ(help.err, "") << name;
        // rfind with position 0 looks only at the start, so the help must begin with, for example,
        // "Usage: rdgl2svg [options] " and not merely contain it.
        EXPECT_EQ(help.out.rfind("Usage: " + name + " [options] ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--help"), std::string::npos) << name;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << name;
        test::Outcome version = run_program(program, dir, {"--version"}, "");
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_EQ(version.err, "") << name;
        // The whole output is compared, so the version is this single line and nothing more.
        EXPECT_EQ(version.out, name + " (zmf2rd) 2.1\n");
    }
    fs::remove_all(dir);
}

TEST(Conventions, AnUnknownOptionOrAMissingOperandIsAUsageError) {
    fs::path dir = scratch_dir("conventions_usage");
    // The input is there for the cases that name in.rd, so a complaint about a file that cannot be
    // read does not stand in for the usage error.
    write_file(dir / "in.rd", "IN;");
    struct Case {
        std::string program;
        std::vector<std::string> args;
        const char* message;
    };
    // Each program is tried with an option it does not know, although both operands are given, and
    // with one operand short. The preview is also tried with no arguments at all.
    std::vector<Case> cases{
        {kPreview, {"--frobnicate", "in.rd", "out.svg"}, "unknown option '--frobnicate'"},
        {kPreview, {"in.rd"}, "missing operand"},
        {kPreview, {}, "missing operand"},
        {kSender, {"--frobnicate", "in.rd", "out.rd"}, "unknown option '--frobnicate'"},
        {kSender, {"in.rd"}, "missing operand"},
    };
#ifdef RDGLOPT_BINARY
    cases.push_back(
        {RDGLOPT_BINARY, {"--frobnicate", "in.rd", "out.rd"}, "unknown option '--frobnicate'"});
    cases.push_back({RDGLOPT_BINARY, {"in.rd"}, "missing operand"});
#endif
#ifdef SVG2RD_BINARY
    cases.push_back(
        {SVG2RD_BINARY, {"--frobnicate", "in.svg", "out.rd"}, "unknown option '--frobnicate'"});
    cases.push_back({SVG2RD_BINARY, {"in.svg"}, "missing operand"});
#endif
    for (const auto& c : cases) {
        test::Outcome o = run_program(c.program, dir, c.args, "");
        // Status 2 is kept for a wrong command line; an input that is refused gives 1, as the last
        // test in this file expects. The message, the usage line and the pointer to --help all go
        // to standard error, which leaves standard output empty for a pipe.
        EXPECT_EQ(o.status, 2) << c.message;
        EXPECT_EQ(o.out, "") << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("Usage: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
    }
    fs::remove_all(dir);
}

// A metafile straight to the preview gives what the two steps give, byte for byte: the
// picture and the statistics.
TEST(Conventions, ThePreviewReadsAMetafileAsTheTwoStepsDo) {
    fs::path dir = scratch_dir("conventions_metafile");
    std::vector<fs::path> metafiles{fs::path(ZMF_FIXTURES_DIR) / "../../examples/chart.zmf"};
    // A fixture folder holds its metafile either as raw bytes (input.zmf) or as escaped text
    // (input.esc), which is turned back into bytes here. Entries with neither are passed over.
    for (const auto& entry : fs::directory_iterator(ZMF_FIXTURES_DIR)) {
        // The copy takes its folder's name, so that the fixtures do not overwrite each other, and
        // ends in .zmf.
        fs::path copy = dir / (entry.path().filename().string() + ".zmf");
        if (fs::exists(entry.path() / "input.zmf")) {
            fs::copy_file(entry.path() / "input.zmf", copy);
        } else if (fs::exists(entry.path() / "input.esc")) {
            write_file(copy, test::unescape(read_file(entry.path() / "input.esc")));
        } else {
            continue;
        }
        metafiles.push_back(copy);
    }
    // No options, several and a single one: these cover the call without --zmf-options, the joined
    // list and a list that needs no separator.
    const std::vector<std::string> option_sets[] = {{}, {"-C21", "-W0.5", "-NF"}, {"-M625"}};
    for (const fs::path& metafile : metafiles) {
        for (const auto& options : option_sets) {
            std::string joined;
            for (const std::string& o : options) {
                // The converter takes its options as separate arguments, but the preview takes
                // them as one, so the second set becomes "-C21 -W0.5 -NF".
                joined += (joined.empty() ? "" : " ") + o;
            }
            std::string shown = metafile.filename().string() + " '" + joined + "'";
            std::vector<std::string> convert{metafile.string(), "two.rd"};
            convert.insert(convert.end(), options.begin(), options.end());
            test::Outcome converted = run_binary(dir, convert, "");
            // Where the conversion fails there is no stream to compare with. Every round uses the
            // same file names, so going on could draw the two.rd of an earlier round.
            if (converted.status != 0) {
                continue;
            }
            test::Outcome two = run_program(kPreview, dir, {"two.rd", "two.svg", "--stats"}, "");
            std::vector<std::string> direct{metafile.string(), "one.svg", "--stats"};
            if (!options.empty()) {
                direct.push_back("--zmf-options");
                direct.push_back(joined);
            }
            test::Outcome one = run_program(kPreview, dir, direct, "");
            // The preview's own status is not required to be 0 here, only to be the same by both
            // ways. Standard error is compared as well, since it must agree with --stats given.
            EXPECT_EQ(one.status, two.status) << shown;
            EXPECT_EQ(one.err, two.err) << shown;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole pictures; the
            // name and options in shown tell which case failed.
            EXPECT_TRUE(read_file(dir / "one.svg") == read_file(dir / "two.svg")) << shown;
            // And through the standard input.
            test::Outcome piped = run_program(
                kPreview, dir,
                options.empty()
                    ? std::vector<std::string>{"-", "-", "--stats"}
                    : std::vector<std::string>{"-", "-", "--stats", "--zmf-options", joined},
                metafile);
            EXPECT_EQ(piped.status, 0) << shown;
            // Standard output must equal the picture file exactly although --stats is given, so
            // the statistics may not be mixed into it.
            EXPECT_TRUE(piped.out == read_file(dir / "two.svg")) << shown;
        }
    }
    fs::remove_all(dir);
}

TEST(Conventions, ARefusedMetafileIsThePreviewsError) {
    fs::path dir = scratch_dir("conventions_refused");
    // The three inputs differ only in their first line: one has a wrong last letter in the header
    // ("filf"), one has the right header, and one has the right header with more text after it.
    write_file(dir / "bad.zmf", " Zorvic ZMF filf\nx\nI\n");
    write_file(dir / "good.zmf", " Zorvic ZMF file\nx\nI\n");
    write_file(dir / "shifted.zmf", " Zorvic ZMF file but not quite\nx\nI\n");
    // A stream that merely begins like a header is refused by the driver's own check, and
    // the message names the input.
    test::Outcome o = run_program(kPreview, dir, {"shifted.zmf", "out.svg"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "rdgl2svg: input 'shifted.zmf': Incompatible ZMF file.\n");
    // A refused input must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "out.svg"));
    // The header is right this time, so the refusal comes from the option handed on through
    // --zmf-options. It is reported in the same form, with the input's name before the driver's
    // message.
    o = run_program(kPreview, dir, {"good.zmf", "out.svg", "--zmf-options", "-Q"}, "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "rdgl2svg: input 'good.zmf': Illegal option.\n");
    // Named as a metafile without its header: damaged, refused rather than drawn as a stream.
    o = run_program(kPreview, dir, {"bad.zmf", "out.svg"}, "");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("input 'bad.zmf' is named as a metafile"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir / "out.svg"));
    // The same bytes under another name are read as a stream, of which nothing is understood.
    fs::copy_file(dir / "bad.zmf", dir / "bad.rd");
    // The bytes are those of bad.zmf, so only the name can make the difference between this
    // message and the one before.
    o = run_program(kPreview, dir, {"bad.rd", "out.svg"}, "");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("input 'bad.rd' is no plotter stream"), std::string::npos) << o.err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
