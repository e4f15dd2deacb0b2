// One row for each kind of stream that other programs write, or that a metafile's pass-through
// lines put in: the optimised stream, drawn by the preview without smoothing (the plotter
// model's strokes, each pen's colour and width, round ends), gives the very pixels of the
// input; where a barrier is in it, the bytes that must follow it are there as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "optimise/optimiser.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/test_bytes.hpp"

namespace zmf::optimise {
namespace {

namespace fs = std::filesystem;
using zmf::test::Outcome;
using zmf::test::read_file;
using zmf::test::run_program;
using zmf::test::write_file;

struct StreamClass {
    const char* name;
    std::string input;
    // Bytes that the output must hold, in this order (what a barrier makes the writer keep
    // or write), and how it must begin or end, where given.
    std::vector<std::string> in_order = {};
    std::string begins = {};
    std::string ends = {};
    // Pen 2's width in millimetres, where not the default 0.3.
    std::string pen_2_width = {};
};

// Some lines of pens 1 and 2 to reorder around what a row is about.
const std::string kAround =
    "SP1;PU2000,2000;PD2100,2000;SP2;PU6000,2000;PD6100,2000;SP1;PU2000,2200;PD2100,2200;";

std::vector<StreamClass> stream_classes() {
    return {
        {"PA with points, the pen down", "IN;" + kAround +
                                             "SP1;PU0,0;PD10,0;PA5000,5000;SP2;PD5100,5000;SP1;"
                                             "PU0,100;PD10,100;"},
        {"PR with points", "IN;" + kAround +
                               "SP1;PU0,0;PD10,0;PR4990,4990;PA;SP2;PD5100,5000;SP1;PU0,100;"
                               "PD10,100;"},
        {"PU and PD with several points",
         "IN;" + kAround + "SP2;PU0,0,300,300,10,10;PD400,10,400,400,10,400;SP1;PU0,50;PD99,50;"},
        {"AR",
         "IN;" + kAround + "SP1;PU0,0;PD10,0;AR100,0,90;SP2;PU500,0;PD600,0;SP1;PU0,100;PD10,100;"},
        {"AA", "IN;" + kAround + "SP1;PU0,0;PD;AA300,0,360,10;SP2;PU500,0;PD600,0;"},
        {"CI", "IN;" + kAround + "SP1;PU500,500;CI100;SP2;PU560,500;PD800,500;SP1;PU0,0;CI50,30;"},
        {"a lower-case instruction, then everything as written up to the next IN",
         "IN;" + kAround + "SP1;PU0,0;PD10,0;pu5000,5000;SP2;PD5100,5000;IN;" + kAround,
         {"pu5000,5000;SP2;PD5100,5000;IN;"}},
        {"a device-control sequence with parameters before an instruction",
         "IN;" + kAround +
             "SP2;PU0,0;PD10,0;\x1b.@100;1:SP1;PU200,0;PD300,0;SP2;PU0,100;"
             "PD10,100;SP1;PU200,100;PD300,100;",
         // After the barrier, the first element's pen again, and its PU.
         {"\x1b.@100;1:SP", ";\r\nPU"}},
        {"a query straight before an instruction",
         "IN;" + kAround + "SP2;PU0,0;PD10,0;\x1b.BSP1;PU200,0;PD300,0;SP2;PU0,100;PD10,100;",
         {"\x1b.BSP", ";\r\nPU"}},
        {"the common opening of handshake settings",
         "\x1b.I81;;17:\x1b.N;19:IN;" + kAround + "SP1;PU0,0;PD100,0;",
         {},
         "\x1b.I81;;17:\x1b.N;19:IN;"},
        {"an unknown instruction between line types: all after it as written",
         "IN;SP1;L2;PU0,0;PD1000,0;LT;SP2;PU0,300;PD1000,300;L2;PU0,600;PD1000,600;",
         {"LT;SP2;PU0,300;PD1000,300;L2;PU0,600;PD1000,600;"}},
        {"text that is no instruction running up to a PU",
         "IN;" + kAround + "SP1;PU0,0;PD10,0;xyz PU500,500;LBA\x03PU600,600;PD700,700;",
         {"xyz PU500,500;LBA\x03PU600,600;PD700,700;"}},
        {"a leading PU0,0", "IN;SP1;PU0,0;PD100,0;" + kAround, {"PU0,0;\r\nPD100,0;"}},
        {"drawing from where the pen happened to be",
         "IN;SP1;PD100,100;PU0,0;" + kAround,
         {"SP1;\r\nPD100,100;"}},
        {"elements drawn with no pen selected",
         "IN;SP1;PU0,0;PD10,0;SP0;PU50,50;PD60,60;LBX\x03" + kAround,
         {},
         "IN;SP1;"},
        {"dashed paths of one pen and line type",
         "IN;SP1;L2;PU0,0;PD1000,0;PU0,100;PD1000,100;PU0,50;PD1000,50;L-1;SP2;PU0,2000;"
         "PD50,2000;SP1;L2;PU0,3000;PD10,3000;PU3000,0;PD3000,1000;" +
             kAround,
         {"PD1000,0;PU0,100;PD1000,100;PU0,50;PD1000,50;"}},
        {"a dashed path carried across a query",
         "IN;SP1;L1;PU0,0;PD1000,0;\x1b.BPD1000,1000;PU5000,0;PD5000,100;SP2;PU0,500;PD10,500;",
         {"PD1000,0;\x1b.B"}},
        {"a stream cut in the middle of an instruction",
         "IN;" + kAround + "SP2;PU0,500;PD10,500;SP1;PU0,20;PD10,2",
         {},
         "",
         "PD10,2"},
        {"two pens crossing", "IN;SP1;PU0,0;PD100,0;SP2;PU50,-100;PD50,100;" + kAround},
        {"labels in three pens",
         "IN;SI0.3,0.4;SP1;PU0,0;LBAB\x03SP2;PU0,10;LBCD\x03SP3;PU900,0;"
         "LBE\x03SP1;PU2000,0;LBF\x03SP2;PU2000,100;DI0,1;SL0.5;LBG\x03"},
        {"labels leant and turned over another pen's lines",
         "IN;SP2;PU0,0;PD300,300;PU100,0;PD100,400;SP1;SI0.5,0.8;SL1;DI1,1;PU0,0;LBAW\x03SP2;"
         "PU5000,0;PD5100,0;" +
             kAround},
        {"closed paths and paths that meet",
         "IN;SP1;PU1000,1000;PD1000,0,0,0,0,1000,1000,1000;PU-10,0;PD-10,-500;PU-10,-500;"
         "PD-500,-500;" +
             kAround},
        {"a wide pen 2 near pen 1's lines",
         "IN;SP1;PU0,0;PD1000,0;SP2;PU0,30;PD1000,30;SP1;PU5000,0;PD5000,1000;" + kAround,
         {},
         "",
         "",
         "1.0"},
    };
}

std::string unsmoothed_png(const fs::path& dir, const std::string& stream, const std::string& dpi,
                           const std::string& pen_2_width) {
    std::vector<std::string> args = {"--antialias", "none", "--dpi", dpi};
    if (!pen_2_width.empty()) {
        args.insert(args.end(), {"--pen-width", "2=" + pen_2_width});
    }
    args.insert(args.end(), {stream, stream + ".png"});
    Outcome drawn = run_program(zmf::test::kPreview, dir, args, {});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    return read_file(dir / (stream + ".png"));
}

TEST(StreamClasses, EachDrawsTheInputsPixelsAndKeepsWhatABarrierNeeds) {
    fs::path dir = zmf::test::scratch_dir("rdglopt_stream_classes");
    for (const StreamClass& c : stream_classes()) {
        OptimiseOptions options;
        if (!c.pen_2_width.empty()) {
            ASSERT_TRUE(set_pen_width(options.pens, 2, c.pen_2_width).ok());
        }
        OptimiseResult result = optimise_stream(c.input, options);
        EXPECT_FALSE(result.kept_as_written) << c.name << ": " << result.why_kept;
        std::string out = result.stream;
        std::size_t at = 0;
        for (const std::string& part : c.in_order) {
            std::size_t found = out.find(part, at);
            EXPECT_NE(found, std::string::npos)
                << c.name << ": no " << zmf::test::escape(part) << " in " << zmf::test::escape(out);
            at = found == std::string::npos ? at : found + part.size();
        }
        EXPECT_EQ(out.substr(0, c.begins.size()), c.begins) << c.name;
        if (!c.ends.empty()) {
            EXPECT_TRUE(out.ends_with(c.ends)) << c.name << ": " << zmf::test::escape(out);
        }
        write_file(dir / "in.rd", c.input);
        write_file(dir / "out.rd", out);
        for (const std::string dpi : {"100", "300"}) {
            EXPECT_TRUE(unsmoothed_png(dir, "in.rd", dpi, c.pen_2_width) ==
                        unsmoothed_png(dir, "out.rd", dpi, c.pen_2_width))
                << c.name << " at " << dpi << " dpi";
        }
    }
    zmf::test::remove_scratch_dir(dir);
}

}  // namespace
}  // namespace zmf::optimise
