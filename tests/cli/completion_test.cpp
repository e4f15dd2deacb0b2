// The bash completions of the three programs load in bash and complete what they should.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/helpers/cli_support.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;

// Each completion script in this folder bears exactly its program's name, with no extension, so
// the program's name is enough to find it.
const fs::path kCompletions = ZMF_COMPLETION_DIR;

// The completions bash offers for words (the last one being completed).
std::vector<std::string> complete(const std::string& program, const std::vector<std::string>& words,
                                  const fs::path& dir) {
    // A script that fails to load ends bash with status 3, which the status check below reports
    // instead of an empty list of completions.
    std::string script = "source '" + (kCompletions / program).string() + "' || exit 3\n";
    script += "COMP_WORDS=(";
    for (const std::string& w : words) {
        // The single quotes keep an empty word as a word of its own, which is how "nothing typed
        // yet" is asked for. A word may not itself hold a single quote.
        script += " '" + w + "'";
    }
    // COMP_CWORD is the index of the last word: {"rdglsend", "--parity", "e"} gives 2. So words
    // must hold at least the program's name, or size() - 1 would wrap round.
    script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n_" + program +
              "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    test::write_file(dir / "complete.sh", script);
    test::Outcome o = test::run_program("/bin/bash", dir, {"complete.sh"}, "");
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> offered;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) {
        // With nothing to offer, printf still writes one blank line, which must not count as a
        // completion.
        if (!line.empty()) {
            offered.push_back(line);
        }
    }
    return offered;
}

TEST(Completion, EveryScriptLoads) {
    fs::path dir = test::scratch_dir("completion_load");
    for (const char* program : {"zmf2rd", "rdgl2svg", "rdglsend", "rdglopt", "svg2rd", "rdgld"}) {
        test::Outcome o =
            test::run_program("/bin/bash", dir, {"-n", (kCompletions / program).string()}, "");
        EXPECT_EQ(o.status, 0) << program << ": " << o.err;
        // The -n run only parses the script. This one runs it and has bash print the registration,
        // which must name the function _program that complete() calls directly.
        test::write_file(dir / "load.sh", "source '" + (kCompletions / program).string() +
                                              "' && complete -p " + program + "\n");
        o = test::run_program("/bin/bash", dir, {"load.sh"}, "");
        EXPECT_EQ(o.status, 0) << program << ": " << o.err;
        EXPECT_NE(o.out.find("-F _" + std::string(program)), std::string::npos) << o.out;
    }
    fs::remove_all(dir);
}

TEST(Completion, OptionValuesAndOperands) {
    fs::path dir = test::scratch_dir("completion_words");
    // Operands are completed from files in the working folder. Two files with one stem show that
    // the extension decides: "chart" gives zmf2rd only chart.zmf.
    test::write_file(dir / "chart.zmf", "");
    test::write_file(dir / "chart.rd", "");
    using Words = std::vector<std::string>;
    // Whole vectors are compared, so the order of the offers counts too.
    EXPECT_EQ(complete("rdglsend", {"rdglsend", "--handshake", ""}, dir),
              (Words{"auto", "query", "xonxoff", "rtscts", "enqack", "none"}));
    EXPECT_EQ(complete("rdglsend", {"rdglsend", "--parity", "e"}, dir), (Words{"even"}));
    EXPECT_EQ(complete("rdglsend", {"rdglsend", "--pen-"}, dir),
              (Words{"--pen-change-time", "--pen-up-speed", "--pen-change"}));
    EXPECT_EQ(complete("rdglsend", {"rdglsend", "--pen", "2"}, dir), (Words{"2=red"}));
    EXPECT_EQ(complete("rdglsend", {"rdglsend", "--from"}, dir), (Words{"--from-start"}));
    EXPECT_EQ(complete("rdgl2svg", {"rdgl2svg", "--page", ""}, dir), (Words{"A4", "A3", "A2"}));
    EXPECT_EQ(complete("rdgl2svg", {"rdgl2svg", "chart.r"}, dir), (Words{"chart.rd"}));
    EXPECT_EQ(complete("svg2rd", {"svg2rd", "--fill", ""}, dir),
              (Words{"outline", "hatch", "both", "none"}));
    EXPECT_EQ(complete("svg2rd", {"svg2rd", "--page", "p"}, dir), (Words{"plotter"}));
    EXPECT_EQ(complete("svg2rd", {"svg2rd", "--pen"}, dir), (Words{"--pens", "--pen-map"}));
    EXPECT_EQ(complete("zmf2rd", {"zmf2rd", "chart"}, dir), (Words{"chart.zmf"}));
    // Only the presence of the three routes is checked here, as the list may hold other offers.
    Words outputs = complete("zmf2rd", {"zmf2rd", "chart.zmf", ""}, dir);
    for (const char* route : {"PRN", "AUX", "NUL"}) {
        EXPECT_NE(std::find(outputs.begin(), outputs.end(), route), outputs.end()) << route;
    }
    EXPECT_EQ(complete("zmf2rd", {"zmf2rd", "chart.zmf", "out.rd", "-N"}, dir), (Words{"-NF"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
