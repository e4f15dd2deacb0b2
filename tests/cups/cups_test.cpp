// The print queue's parts: status lines, the serial-port discovery, the queue description,
// and the filters run as the spooler runs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cups/serial_ports.hpp"
#include "cups/status_lines.hpp"
#include "io/byte_sink.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/row_names.hpp"
#include "tests/helpers/svg_reading.hpp"

namespace zmf::cups {
namespace {

using test::read_file;
using test::write_file;

// Messages of the converter, each as the converter says it: its banner and comment echo as
// information, its failures as errors.
std::string converter_status(const std::vector<std::pair<io::Severity, std::string>>& messages) {
    // The result is every status line joined in the order written, so a test compares whole lines
    // along with their prefixes and line ends.
    std::string out;
    io::StringSink sink(out);
    ConverterStatus status(sink);
    // One ConverterStatus takes all the messages in turn, because a line may come in pieces: text
    // without a line end is held until a later message completes it.
    for (const auto& [severity, text] : messages) {
        status.say(severity, text);
    }
    // A last line that never got its line end is written only here; without this call the unended
    // echoes in the tests below would be missing from the result.
    status.finish();
    return out;
}

TEST(StatusLines, TheConvertersFailuresAreErrorsAndTheRestInformation) {
    constexpr io::Severity info = io::Severity::info;
    constexpr io::Severity error = io::Severity::error;
    // "4%Ti" and "tle,\n" arrive as two messages and must come out as one line, "INFO: 4%Title,",
    // with a single prefix.
    EXPECT_EQ(converter_status({{info, "Zorvic Plotter(Roland RD-GL I) Driver ver.2.1RD\n"},
                                {info, "4%Ti"},
                                {info, "tle,\n"},
                                {error, "Incompatible ZMF file.\n"}}),
              "INFO: Zorvic Plotter(Roland RD-GL I) Driver ver.2.1RD\n"
              "INFO: 4%Title,\n"
              "ERROR: Incompatible ZMF file.\n");
    EXPECT_EQ(converter_status({{error, "ZMF2DL : Can not write output file.\n"}}),
              "ERROR: ZMF2DL : Can not write output file.\n");
    // A comment that says what a failure says is still a comment: its echo has a number.
    EXPECT_EQ(converter_status({{info, "7%Illegal option.\n"}}), "INFO: 7%Illegal option.\n");
}

TEST(StatusLines, ControlCharactersAndOverlongLinesStayWithinOneStatusLine) {
    // The length 9 keeps the NUL inside the string and stops before the literal's own \n, so the
    // line end expected here comes from finish(). The literal is split after \x1b because the c
    // that follows would be read as another hex digit. Carriage return, escape and NUL each become
    // one blank.
    EXPECT_EQ(converter_status({{io::Severity::info, std::string("5%a\rb\x1b"
                                                                 "c\0d\n",
                                                                 9)}}),
              "INFO: 5%a b c d\n");
    // A comment echo without its line end, then another: one line, cut at 1000 bytes.
    std::string long_echo = "3%" + std::string(1198, 'x') + "4%y";
    std::string out = converter_status({{io::Severity::info, long_echo}});
    EXPECT_EQ(out,
              "INFO: 3%" + std::string(998, 'x') + "\nINFO: " + std::string(200, 'x') + "4%y\n");
}

TEST(StatusLines, TheSendersProgressIsReportedAndItsMessagesAreErrors) {
    std::string out;
    io::StringSink sink(out);
    SenderStatus status(sink);
    // Each progress call gives two lines: the number as the job-media-progress attribute, then the
    // text as information without the program's name and the blanks after it.
    status.progress(42, "rdglsend:  42%  1334/3176 bytes  pen 2  0 min 17 s left\n");
    status.progress(100, "rdglsend: 100%  3176/3176 bytes  pen 0  0 min 00 s left\n");
    status.say(io::Severity::error, "rdglsend: --baud takes a line speed in baud\n");
    // Usage text leaves no trace in the expected output: all three of its lines are dropped, while
    // the errors before and after it are kept.
    status.say(io::Severity::usage,
               "Usage: rdglsend [options] STREAM DEVICE\n"
               "       rdglsend --probe [options] DEVICE\n"
               "Try 'rdglsend --help' for more information.\n");
    status.say(io::Severity::error,
               "rdglsend: the plotter has taken nothing for 30 s; check the paper lever\n");
    status.finish();
    EXPECT_EQ(out,
              "ATTR: job-media-progress=42\n"
              "INFO: 42%  1334/3176 bytes  pen 2  0 min 17 s left\n"
              "ATTR: job-media-progress=100\n"
              "INFO: 100%  3176/3176 bytes  pen 0  0 min 00 s left\n"
              "ERROR: --baud takes a line speed in baud\n"
              "ERROR: the plotter has taken nothing for 30 s; check the paper lever\n");
}

TEST(SerialPorts, AreTheUsbAdaptersWithADeviceBehindThem) {
    std::filesystem::path dir = test::scratch_dir("serial_ports");
    // A name with /device stands for a port with hardware behind it. ttyUSB2 lacks one and is left
    // out; tty0 and ttyprintk have one but are not USB adapters. The names are made out of order
    // so that the sorted result below is a real check.
    for (const char* name : {"ttyUSB1/device", "ttyACM0/device", "ttyUSB0/device", "ttyUSB2",
                             "tty0/device", "console", "ttyprintk/device"}) {
        std::filesystem::create_directories(dir / name);
    }
    EXPECT_EQ(serial_ports(dir.string()),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    // A directory that does not exist gives an empty list, not an exception.
    EXPECT_EQ(serial_ports((dir / "missing").string()), std::vector<std::string>{});
    std::filesystem::remove_all(dir);
}

// The job options' names, as lp -o and the queue's description use them.
constexpr std::string_view kOptionNames[] = {
    "pens", "pen-width", "fill", "fill-white", "x-offset", "y-offset", "pen-speed", "magnification",
};

TEST(QueueDescription, OffersEveryJobOptionAndConnectsTheFilter) {
    std::string ppd = read_file(ZMF_CUPS_DIR "/zmf2rd-plotter.ppd");
    for (std::string_view name : kOptionNames) {
        std::string option(name);
        // The line feed in front ties the keyword to the start of a line, and the slash after the
        // name ends it, so that "fill" is not found in "fill-white". The colon does the same for
        // the default below.
        EXPECT_NE(ppd.find("\n*OpenUI *" + option + "/"), std::string::npos) << option;
        EXPECT_NE(ppd.find("\n*Default" + option + ": "), std::string::npos) << option;
    }
    // The source type must be the one that zmf2rd.types declares, checked below, since the spooler
    // picks the filter by matching the two.
    EXPECT_NE(ppd.find("*cupsFilter2: \"application/x-zmf application/x-rdgl 0 zmf2rd-cups\""),
              std::string::npos);
    EXPECT_NE(ppd.find("*cupsManualCopies: True"), std::string::npos);
    std::string types = read_file(ZMF_CUPS_DIR "/zmf2rd.types");
    // The blank before "Zorvic" is part of the signature at offset 0; the metafile written by hand
    // further down starts with the same blank.
    EXPECT_NE(types.find("application/x-zmf\tzmf string(0,\" Zorvic ZMF file\")"),
              std::string::npos);
}

#ifdef ZMF2RD_CUPS_BINARY

// The filter as the spooler runs it: job id, user, title, copies, options and the file.
class FilterRun : public ::testing::Test {
  protected:
    // A test may set PPD in this process for the filter to inherit. Left set, it would give later
    // tests that queue's defaults, from a file that is deleted here.
    void TearDown() override {
        unsetenv("PPD");
        std::filesystem::remove_all(dir_);
    }
    // With a file the filter gets six arguments; with an empty name it gets five and the chart
    // comes on its standard input instead.
    test::Outcome filter(const std::string& copies, const std::string& options,
                         const std::string& file) {
        std::vector<std::string> args = {"7", "lab", "chart", copies, options};
        if (!file.empty()) {
            args.push_back(file);
        }
        return test::run_program(ZMF2RD_CUPS_BINARY, dir_, args, file.empty() ? chart_ : "");
    }
    // Runs the real converter on the same chart to get the bytes a filter run should match. Each
    // call overwrites the file "expected", but the content is returned, so earlier results stay
    // valid. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    std::string converter(const std::vector<std::string>& options) {
        std::vector<std::string> args = {chart_.string(), (dir_ / "expected").string()};
        args.insert(args.end(), options.begin(), options.end());
        test::Outcome run = test::run_program(ZMF2RD_BINARY, dir_, args, "");
        EXPECT_EQ(run.status, 0);
        return read_file(dir_ / "expected");
    }

    // The directory is named after the running test, so tests of this fixture do not share files.
    std::filesystem::path dir_ =
        test::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path chart_ = ZMF_EXAMPLES_DIR "/chart.zmf";
};

TEST_F(FilterRun, WritesWhatTheConverterWritesWithTheMappedOptions) {
    test::Outcome run = filter("1", "pen-width=0.5 fill=none x-offset=-50", chart_.string());
    EXPECT_EQ(run.status, 0) << run.err;
    // The job options map one to one: pen-width=0.5 to -W0.5, fill=none to -NF and x-offset=-50 to
    // -X-50.
    EXPECT_EQ(run.out, converter({"-W0.5", "-NF", "-X-50"}));
    // rfind with position 0 can match only at the very start, so the banner must be the first
    // status line.
    EXPECT_EQ(run.err.rfind("INFO: Zorvic Plotter(Roland RD-GL I) Driver ver.2.1RD\n", 0), 0u);
    EXPECT_NE(run.err.find("\nINFO: 4%Quarterly sales 1990,\n"), std::string::npos);
}

// With optimise=yes the filter sends what rdglopt makes of the converter's stream.
TEST_F(FilterRun, OptimisesWhereTheJobAsks) {
    std::string converted = converter({});
    write_file(dir_ / "chart.rd", converted);
    test::Outcome optimised =
        test::run_program(RDGLOPT_BINARY, dir_, {"chart.rd", "chart.opt.rd"}, "");
    ASSERT_EQ(optimised.status, 0) << optimised.err;
    std::string expected = read_file(dir_ / "chart.opt.rd");
    // If the optimiser left the stream as it was, the comparison below would pass even for a
    // filter that ignored optimise=yes.
    ASSERT_NE(expected, converted);

    test::Outcome run = filter("1", "optimise=yes", chart_.string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    // The estimate with a carousel's 4 s for each pen change, before and after.
    EXPECT_NE(run.err.find("\nINFO: optimised: 14 -> 11 pen changes, 8 min 36 s -> "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(filter("1", "optimise=no", chart_.string()).out, converted);

    // The queue's pen-change time goes to the optimiser: with none, the time as moves alone.
    optimised = test::run_program(RDGLOPT_BINARY, dir_,
                                  {"--pen-change-time", "0", "chart.rd", "chart.opt0.rd"}, "");
    ASSERT_EQ(optimised.status, 0) << optimised.err;
    run = filter("1", "optimise=yes pen-change-time=0", chart_.string());
    EXPECT_EQ(run.out, read_file(dir_ / "chart.opt0.rd"));
    // The times bear out the 4 s: 14 pen changes take 56 s, which is the difference between 8 min
    // 36 s above and 7 min 40 s here.
    EXPECT_NE(run.err.find("\nINFO: optimised: 14 -> 11 pen changes, 7 min 40 s -> "),
              std::string::npos)
        << run.err;

    // And its pen width: 1.0 mm pens touch where 0.3 mm ones do not, and keep another order.
    write_file(dir_ / "wide.rd", converter({"-W1.0"}));
    for (const char* width : {"0.3", "1.0"}) {
        optimised = test::run_program(
            RDGLOPT_BINARY, dir_,
            {"--width", width, "wide.rd", std::string("wide.opt") + width + ".rd"}, "");
        ASSERT_EQ(optimised.status, 0) << optimised.err;
    }
    // The two widths must give different streams, or the check below could not tell whether the
    // filter passed the job's width on to the optimiser.
    ASSERT_NE(read_file(dir_ / "wide.opt1.0.rd"), read_file(dir_ / "wide.opt0.3.rd"));
    run = filter("1", "optimise=yes pen-width=1.0", chart_.string());
    EXPECT_EQ(run.status, 0) << run.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both plot streams in full.
    EXPECT_TRUE(run.out == read_file(dir_ / "wide.opt1.0.rd"));

    run = filter("1", "optimise=maybe", chart_.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The whole standard error is this one line, without the converter's banner: a bad choice is
    // refused before any conversion is reported.
    EXPECT_EQ(run.err, "ERROR: optimise=maybe: the choices are yes and no\n");
}

TEST_F(FilterRun, ReadsTheStandardInputAndWarnsThatCopiesPlotOnce) {
    test::Outcome run = filter("3", "", "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, converter({}));
    // Only the first line is compared, as the converter's own information follows the warning.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              "WARNING: 3 copies asked for; plotted once, as a plotter does not change its paper "
              "by itself\n");
    EXPECT_EQ(filter("1", "", "").err.find("WARNING"), std::string::npos);
}

TEST_F(FilterRun, TakesTheQueuesDefaultsFromItsDescriptionAndTheJobsOptionsFirst) {
    std::string ppd = read_file(ZMF_CUPS_DIR "/zmf2rd-plotter.ppd");
    // Replaces the value on the keyword's default line. The ASSERT needs a function returning void
    // and leaves only this lambda, not the test.
    auto set_default = [&](const std::string& keyword, const std::string& value) {
        std::string line = "*Default" + keyword + ": ";
        std::size_t at = ppd.find(line);
        ASSERT_NE(at, std::string::npos);
        // The old value is cut up to the line end, whatever its length, and the line feed itself
        // stays.
        ppd.replace(at, ppd.find('\n', at) - at, line + value);
    };
    set_default("pen-width", "1.0");
    set_default("fill", "none");
    write_file(dir_ / "queue.ppd", ppd);
    setenv("PPD", (dir_ / "queue.ppd").c_str(), 1);
    EXPECT_EQ(filter("1", "", chart_.string()).out, converter({"-W1.0", "-NF"}));
    // The job's 0.3 wins over the queue's 1.0, while fill, which the job does not name, still
    // comes from the queue.
    EXPECT_EQ(filter("1", "pen-width=0.3", chart_.string()).out, converter({"-W0.3", "-NF"}));
}

// The converter has begun by the time it refuses the metafile, so its banner comes before the
// error; the refused option further down gives its error alone.
TEST_F(FilterRun, AMetafileTheConverterRefusesSendsNothingAndFailsTheJob) {
    write_file(dir_ / "bad.zmf", " Zorvic ZMF file \nx\nL,2,0,0,\n");
    test::Outcome run = filter("1", "", (dir_ / "bad.zmf").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "INFO: Zorvic Plotter(Roland RD-GL I) Driver ver.2.1RD\n"
              "ERROR: Incompatible ZMF file.\n");

    run = filter("1", "fill=maybe", chart_.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ERROR: fill=maybe: the choices are colours and none\n");

    run = test::run_program(ZMF2RD_CUPS_BINARY, dir_, {"7", "lab"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Usage: zmf2rd-cups job-id user title copies options [file]\n");
}

#endif

#if defined(ZMF2RD_CUPS_BINARY) && defined(ZMF2RD_PDF_BINARY)

// Every filter starts alike: arguments other than the spooler's get its own usage line, and
// nothing is written.
TEST(FilterStart, ArgumentsOtherThanTheSpoolersGetTheFiltersUsage) {
    std::filesystem::path dir = test::scratch_dir("FilterStartUsage");
    // Four and seven arguments, one fewer and one more than the five or six that a filter takes.
    const std::vector<std::string> wrong[] = {{"7", "lab", "chart", "1"},
                                              {"7", "lab", "chart", "1", "", "a", "b"}};
    // std::pair turns both literals into plain character pointers, so the two pairs have one type
    // despite names of different length, as the braced list needs.
    for (const auto& [binary, name] : {std::pair{ZMF2RD_CUPS_BINARY, "zmf2rd-cups"},
                                       std::pair{ZMF2RD_PDF_BINARY, "zmf2rd-pdf"}}) {
        for (const std::vector<std::string>& args : wrong) {
            test::Outcome run = test::run_program(binary, dir, args, "");
            EXPECT_EQ(run.status, 1) << name;
            EXPECT_EQ(run.out, "") << name;
            EXPECT_EQ(run.err,
                      "Usage: " + std::string(name) + " job-id user title copies options [file]\n");
        }
    }
    std::filesystem::remove_all(dir);
}

#endif

#ifdef ZMF2RD_PDF_BINARY

// The filter to PDF as the spooler runs it: a PDF on the standard output, or an ERROR line
// and nothing for a job it cannot draw.
TEST(PdfFilter, DrawsThePdfOrSaysWhyNot) {
    struct Case {
        const char* options;
        int status;
        const char* err;  // the whole standard error where given
    };
    const Case cases[] = {
        {"PageSize=A5 pens=21 pen-colors=navy,#a00000", 0, nullptr},
        {"media=iso_a3_297x420mm", 0, nullptr},
        // Joined into the converter's options, the blank would make -M5000 one of them.
        {"pen-width='0.5 -M5000'", 1, "ERROR: pen-width=0.5 -M5000: a value has no blanks\n"},
        {"fill=maybe", 1, "ERROR: fill=maybe: the choices are colours and none\n"},
        {"pen-colors=black,notacolour", 1,
         "ERROR: pen-colors: 'notacolour' is no colour (#rgb, #rrggbb or an SVG colour name)\n"},
        {"PageSize=Nonsense", 1, "ERROR: the job's page size is not one the spooler knows\n"},
        {"orientation-requested=7", 1,
         "ERROR: orientation-requested=7: the choices are 3 and 6 (portrait), 4 and 5 "
         "(landscape)\n"},
        {"fit-to-page PageSize=A3", 0, nullptr},
        {"print-scaling=fit", 0, nullptr},
        {"fit-to-page=maybe", 1, "ERROR: fit-to-page=maybe: the choices are yes and no\n"},
        {"print-scaling=stretch", 1,
         "ERROR: print-scaling=stretch: the choices are fit, fill, auto, auto-fit and none\n"},
    };
    std::filesystem::path dir = test::scratch_dir("pdf_filter");
    for (const Case& c : cases) {
        test::Outcome run = test::run_program(
            ZMF2RD_PDF_BINARY, dir,
            {"7", "lab", "chart", "1", c.options, ZMF_EXAMPLES_DIR "/chart.zmf"}, "");
        EXPECT_EQ(run.status, c.status) << c.options << ": " << run.err;
        // A null err marks a job that must draw; its standard error is not compared, and the
        // output need only begin with the PDF signature.
        if (c.err != nullptr) {
            EXPECT_EQ(run.err, c.err) << c.options;
            EXPECT_EQ(run.out, "") << c.options;
        } else {
            EXPECT_EQ(run.out.rfind("%PDF-", 0), 0u) << c.options;
        }
    }
    std::filesystem::remove_all(dir);
}

// The chart (305 mm wide, 195 mm high) printed to PDF: on a page across unless the job asks
// for an upright one, and whole on it, scaled down to fit (rendered with pdftoppm, the ink
// touches no edge of the page).
TEST(PdfFilter, TurnsThePageAsTheJobAsksAndFitsTheChart) {
    if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs pdftoppm (Debian's poppler-utils)";
    }
    struct Case {
        const char* options;
        double width_mm, height_mm;
    };
    // The sizes are those of the page as turned: A4 across by default, and upright for 3 and 6.
    // The chart's 305 mm is wider than A4 even across, so only scaling can keep it whole there.
    const Case cases[] = {
        {"", 297, 210},
        {"orientation-requested=3", 210, 297},
        {"orientation-requested=4 PageSize=A5", 210, 148},
        {"landscape PageSize=A3", 420, 297},
        {"media=iso_a4_210x297mm orientation-requested=6", 210, 297},
    };
    std::filesystem::path dir = test::scratch_dir("pdf_filter_page");
    for (const Case& c : cases) {
        test::Outcome run = test::run_program(
            ZMF2RD_PDF_BINARY, dir,
            {"7", "lab", "chart", "1", c.options, ZMF_EXAMPLES_DIR "/chart.zmf"}, "");
        ASSERT_EQ(run.status, 0) << c.options << ": " << run.err;
        write_file(dir / "chart.pdf", run.out);
        // With -singlefile the image is named page.png without a page number, so each case
        // overwrites the last. The quotes keep paths with blanks whole in the shell.
        ASSERT_EQ(std::system(("pdftoppm -r 50 -png -singlefile '" + (dir / "chart.pdf").string() +
                               "' '" + (dir / "page").string() + "'")
                                  .c_str()),
                  0);
        test::Image page = test::read_png(dir / "page.png");
        // At 50 dots an inch, 297 mm is 297 / 25.4 * 50 = 584.6 pixels; the 1.5 allows for
        // rounding to whole pixels.
        EXPECT_NEAR(page.width, c.width_mm / 25.4 * 50, 1.5) << c.options;
        EXPECT_NEAR(page.height, c.height_mm / 25.4 * 50, 1.5) << c.options;
        test::InkBox ink = test::ink_box(page);
        // An empty page has no ink box to measure, so the edge checks are made only once ink was
        // found.
        ASSERT_TRUE(ink.found) << c.options;
        EXPECT_GT(ink.left, 0) << c.options;
        EXPECT_GT(ink.top, 0) << c.options;
        // Pixels count from 0, so width - 1 is the last column; ink there would mean that the
        // chart may be cut off.
        EXPECT_LT(ink.right, page.width - 1) << c.options;
        EXPECT_LT(ink.bottom, page.height - 1) << c.options;
    }
    std::filesystem::remove_all(dir);
}

#endif

}  // namespace
}  // namespace zmf::cups
