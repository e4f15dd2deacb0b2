// The GNU-style command lines: the conventions of the one option reader, and each program's
// option table against its manual page and its completion script, in both directions. A
// usage error gives no operands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/gnu_options.hpp"
#ifdef RDGLOPT_BINARY
#include "optimise/options.hpp"
#endif
#include "preview/options.hpp"
#include "send/options.hpp"
#ifdef SVG2RD_BINARY
#include "svg/options.hpp"
#endif
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/option_listing.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;

// The options read by the toy table are stored here, so that the reader's rules can be tested
// apart from any real program's options.
struct Toy {
    std::string page;
    bool travel = false;
    bool help = false;
};

// An entry gives the option's name, the name of its value (empty if it takes none), its help text
// and a function that stores the value or returns a failure. The final true on --help ends the
// reading there, so whatever follows it is not checked.
const cli::Option<Toy> kToyOptions[] = {
    {"--page", "SIZE", "a page",
     [](std::string_view v, Toy& t) {
         t.page = std::string(v);
         // The value is stored before it is refused, which is why the "wrong value" case expects
         // page to be "A5" along with the error.
         return v == "A5" ? io::Status::failure("--page takes A4, A3 or A2") : io::Status();
     }},
    {"--travel", "", "travel",
     [](std::string_view, Toy& t) {
         t.travel = true;
         return io::Status();
     }},
    {"--help", "", "help",
     [](std::string_view, Toy& t) {
         t.help = true;
         return io::Status();
     },
     true},
};

TEST(GnuOptions, ReadAsTheConventionsSay) {
    // An empty error means that the reading must succeed. The page and travel columns are checked
    // in failing cases too, and show what had been stored by the time the reading stopped.
    const struct {
        const char* name;
        std::vector<std::string_view> args;
        std::string error;
        std::string page;
        bool travel;
        std::vector<std::string_view> operands;
    } cases[] = {
        {"value after the name", {"--page", "A4", "in"}, "", "A4", false, {"in"}},
        {"value after an equals sign", {"--page=A3", "in"}, "", "A3", false, {"in"}},
        {"an empty value after the sign", {"--page=", "in"}, "", "", false, {"in"}},
        {"the value may begin with a dash", {"--page", "-x"}, "", "-x", false, {}},
        {"a lone dash is an operand", {"-", "--travel", "out"}, "", "", true, {"-", "out"}},
        {"a double dash ends the options",
         {"--travel", "--", "--page", "-"},
         "",
         "",
         true,
         {"--page", "-"}},
        {"a missing value",
         {"in", "--page"},
         "toy: option '--page' needs a value\n",
         "",
         false,
         {}},
        {"a value for an option that takes none",
         {"--travel=yes"},
         "toy: option '--travel' takes no value\n",
         "",
         false,
         {}},
        {"an unknown option", {"--pages", "A4"}, "toy: unknown option '--pages'\n", "", false, {}},
        {"an unknown option with a value",
         {"--colour=red"},
         "toy: unknown option '--colour'\n",
         "",
         false,
         {}},
        {"an unknown short option", {"-p"}, "toy: unknown option '-p'\n", "", false, {}},
        {"a wrong value", {"--page=A5"}, "toy: --page takes A4, A3 or A2\n", "A5", false, {}},
        {"help ends the reading", {"--help", "--frobnicate"}, "", "", false, {}},
    };
    for (const auto& c : cases) {
        // A fresh Toy for each case keeps one case's options from showing up in the next.
        Toy toy;
        io::Result<std::vector<std::string_view>> operands = cli::read_command_line(
            "toy", std::span<const cli::Option<Toy>>(kToyOptions), c.args, toy);
        // Success and message are checked separately: a success must carry an empty message, and a
        // failure the full line with the program's name in front and a line break at the end.
        EXPECT_EQ(operands.ok(), c.error.empty()) << c.name;
        EXPECT_EQ(operands.message(), c.error) << c.name;
        EXPECT_EQ(toy.page, c.page) << c.name;
        EXPECT_EQ(toy.travel, c.travel) << c.name;
        // value() is asked for only on success. A failure counts as an empty list, so the failing
        // cases have no operands in the table even where one was read first, as in {"in",
        // "--page"}.
        EXPECT_EQ(operands.ok() ? operands.value() : std::vector<std::string_view>{}, c.operands)
            << c.name;
    }
}

TEST(GnuOptions, HelpHasALineForEachOptionInTwoColumns) {
    // The second column starts two spaces after the longest entry: "--page SIZE" has 11
    // characters, so "--travel" with 8 is followed by 5 spaces and "--help" with 6 by 7.
    EXPECT_EQ(cli::help_lines(std::span<const cli::Option<Toy>>(kToyOptions)),
              "  --page SIZE  a page\n"
              "  --travel     travel\n"
              "  --help       help\n");
}

TEST(GnuOptions, EachOptionIsInTheManualAndTheCompletionAndNoOtherIs) {
    const fs::path man = ZMF_MANUAL_DIR;
    const fs::path completion = ZMF_COMPLETION_DIR;
    struct Program {
        const char* program;
        // Sets make the comparison work in both directions: an option missing from the page or
        // script fails, and so does one that only they have. Order and repeats do not matter.
        std::set<std::string> table;
    };
    std::vector<Program> programs{
        {"rdgl2svg", test::table_options(zmf::preview::preview_option_table())},
        {"rdglsend", test::table_options(zmf::send::send_option_table())},
    };
#ifdef RDGLOPT_BINARY
    // A program's table can be linked in only where the program is built, so its page and script
    // are compared only then.
    programs.push_back({"rdglopt", test::table_options(zmf::optimise::optimiser_option_table())});
#endif
#ifdef SVG2RD_BINARY
    programs.push_back({"svg2rd", test::table_options(zmf::svg::svg_option_table())});
#endif
    for (const auto& p : programs) {
        EXPECT_EQ(test::manual_options(man / (std::string(p.program) + ".1")), p.table)
            << p.program;
        EXPECT_EQ(test::completed_options(completion / p.program), p.table) << p.program;
    }
}

// The headings of a manual page's tagged paragraphs (the line after each .TP), in order:
// its options with their values, and the program's messages, which stay as the program
// writes them in every language.
std::vector<std::string> tagged_headings(const fs::path& page) {
    std::ifstream in(page);
    std::vector<std::string> headings;
    bool after_tp = false;
    for (std::string line; std::getline(in, line);) {
        // The test is for a line that starts with .B, so .BR and .BI count as well. The line is
        // kept whole, with its markup, and so must be the same in both languages.
        if (after_tp && line.rfind(".B", 0) == 0) {
            headings.push_back(line);
        }
        // This is set after the test above, so it holds for the next line only. The line must be
        // exactly ".TP"; one with an indent after it does not count.
        after_tp = line == ".TP";
    }
    return headings;
}

// Each Japanese manual page describes the same options, and the same messages, as its
// English one.
TEST(GnuOptions, EachJapaneseManualPageHasTheEnglishOnesOptions) {
    const fs::path man = ZMF_MANUAL_DIR;
    // These pages are read as plain files, so those of rdglopt and svg2rd are compared even where
    // the programs are not built.
    for (const char* page :
         {"zmf2rd.1", "rdgl2svg.1", "rdglsend.1", "rdglopt.1", "svg2rd.1", "rdgld.8"}) {
        std::vector<std::string> english = tagged_headings(man / page);
        // A page that cannot be opened gives no headings, and two empty lists would be equal.
        // Asking for more than five rules that out.
        EXPECT_GT(english.size(), 5u) << page;
        EXPECT_EQ(tagged_headings(man / "ja" / page), english) << page;
        EXPECT_EQ(test::manual_options(man / "ja" / page), test::manual_options(man / page))
            << page;
    }
}

}  // namespace
}  // namespace zmf::test
