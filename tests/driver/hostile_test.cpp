// Hostile inputs through the real binary: each run ends with status 0 or 1 and its own
// message, nothing else reaches the terminal, and nothing of the plot is lost.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "driver/messages.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/stream_check.hpp"

namespace zmf::test {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_binary;
using test::scratch_dir;
using test::write_file;

const std::string kHeaderLines = " Zorvic ZMF file\nsecond line\n";
const std::string kBannerText(driver::messages::kBanner);

std::string repeat(std::string_view s, std::size_t times) {
    std::string r;
    r.reserve(s.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        r.append(s);
    }
    return r;
}

struct HostileCase {
    std::string name;
    std::string metafile;
    std::vector<std::string> options;
    int status;
    std::string err;
    // The output file's bytes; empty with check_shape: only its shape is checked.
    std::string output;
    bool check_shape = false;
    // The output operand; a device such as /dev/full leaves no file to read back.
    std::string target = "out.rd";
};

// A small drawing of every shape, filled, and text: its shape is checked under odd options.
const std::string kShapes = kHeaderLines +
                            "I\nO,1,2,\nA,3,0,0,2,\nB,5,0,0,3000,2000,1,\nC,4,5000,5000,800,1,\n"
                            "D,11,4,1,0,0,1000,0,1000,1000,0,1000,\nF,6,0,3,10,2,1,0,\n"
                            "S,-1,Ab_,\nK,-1,\x83\xbf\x82\xa0,\nT,2,1,1,\nT,2,5,5,\nE\n";

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases;

    std::mt19937 random(12345);
    std::string noise;
    for (int i = 0; i < 200000; ++i) {
        char c = static_cast<char>(random() & 0xFF);
        noise.push_back(c == '%' ? '#' : c);  // no comment echo to predict
    }
    cases.push_back(
        {"random_bytes_after_header", kHeaderLines + noise, {}, 0, kBannerText, "", false});

    cases.push_back({"nul_bytes_inside_lines",
                     kHeaderLines + repeat(std::string("M,2,100,200,\0\0\0,9,\n", 19), 1000),
                     {},
                     0,
                     kBannerText,
                     repeat("PU40,11720;\r\n", 1000)});

    // One line of about 1 MB: each 254-character part is a move of its own.
    std::string part = "M,2,100,200," + std::string(242, ' ');
    cases.push_back({"one_megabyte_line",
                     kHeaderLines + repeat(part, 4000),
                     {},
                     0,
                     kBannerText,
                     repeat("PU40,11720;\r\n", 4000)});

    cases.push_back({"million_empty_lines",
                     kHeaderLines + std::string(1000000, '\n') + "%,-1,end,\nM,2,100,200,\n",
                     {},
                     0,
                     kBannerText + "1000003%end,\n",
                     "PU40,11720;\r\n"});

    cases.push_back({"forty_fields",
                     kHeaderLines + "L,40,0,0,1000,0," + repeat("7,", 36) + "\n",
                     {},
                     0,
                     kBannerText,
                     "PU0,11800;\r\nPD400,11800;\r\n"});

    cases.push_back({"thousand_digit_fields",
                     kHeaderLines + "M,2," + std::string(1000, '7') + ",0,\n",
                     {},
                     0,
                     kBannerText,
                     "PU0,11800;\r\n"});

    for (char letter : std::string("CWNFXYVM")) {
        for (std::string value : {std::string(), std::string(100000, '9'), std::string("-5"),
                                  std::string("abc"), std::string("\xff\x01")}) {
            std::string option = std::string("-") + letter + value;
            cases.push_back({std::string("option_") + letter + "_" + std::to_string(value.size()) +
                                 "_" + (value.empty() ? "" : std::to_string(value[0] & 0xFF)),
                             kShapes,
                             {option},
                             0,
                             kBannerText,
                             "",
                             true});
        }
    }
    for (std::string option : {"-W0", "-W-1", "-W-0.1", "-M0", "-M-1000", "-W0.03"}) {
        cases.push_back({"filled_shapes_" + option, kShapes, {option}, 0, kBannerText, "", true});
    }

    // A polygon whose points straddle the 32-bit wrap asks for some 2 * 10^9 fill rings;
    // on a full disk the run must stop at once instead of computing them all.
    std::vector<std::string> far_away(5000, "-X3276");
    far_away.push_back("-M32767");
    far_away.push_back("-W0.03");
    cases.push_back({"pathological_fill_on_full_disk",
                     kHeaderLines + "O,1,2,\nD,7,2,1,-32768,0,32767,0,\n", far_away, 1,
                     kBannerText + "ZMF2DL : Can not write output file.\n", "", false,
                     "/dev/full"});
    return cases;
}

TEST(Hostile, EveryCaseEndsWithItsMessageAndLosesNothing) {
    fs::path dir = scratch_dir("hostile");
    for (const HostileCase& c : hostile_cases()) {
        write_file(dir / "in.zmf", c.metafile);
        fs::remove(dir / "out.rd");
        std::vector<std::string> args{"in.zmf", c.target};
        args.insert(args.end(), c.options.begin(), c.options.end());
        test::Outcome o = run_binary(dir, args, "");
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_EQ(o.err, c.err) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        if (c.target != "out.rd") {
            continue;
        }
        std::string output = read_file(dir / "out.rd");
        if (c.check_shape) {
            const char* fault = test::check_stream(output);
            EXPECT_EQ(fault, nullptr) << c.name << ": " << (fault ? fault : "");
            EXPECT_EQ(output.substr(0, 5), "IN;\r\n") << c.name;
        } else if (!c.output.empty()) {
            EXPECT_EQ(output, c.output) << c.name;
        }
    }
    fs::remove_all(dir);
}

TEST(Hostile, EmptyStandardInputIsNoMetafile) {
    fs::path dir = scratch_dir("empty_stdin");
    write_file(dir / "empty", "");
    test::Outcome o = run_binary(dir, {"-", "out.rd"}, dir / "empty");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, kBannerText + "Incompatible ZMF file.\n");
    EXPECT_FALSE(fs::exists(dir / "out.rd"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::test
