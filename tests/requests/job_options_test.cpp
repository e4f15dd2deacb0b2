// Job options: the print queue's reading, values as written; and the station's, each value
// checked before the job is made. Either gives the converter's settings directly, the same as
// the converter's own options with those values give them.
#include "requests/job_options.hpp"

#include <gtest/gtest.h>

#include <map>

#include "driver/options.hpp"
#include "tests/helpers/row_names.hpp"

namespace zmf::requests {
namespace {

using QueueOptions = std::map<std::string, std::string, std::less<>>;

io::Result<ConverterOptions> map_options(const QueueOptions& options) {
    return converter_options([&](std::string_view name) -> std::optional<std::string> {
        auto it = options.find(name);
        if (it == options.end()) {
            return std::nullopt;
        }
        return it->second;
    });
}

// The settings the converter reads from its own options.
zmf::translator::Settings converter_settings(const std::vector<std::string>& arguments) {
    zmf::translator::Settings settings;
    for (const std::string& argument : arguments) {
        EXPECT_TRUE(zmf::driver::apply_option(argument, settings)) << argument;
    }
    return settings;
}

void expect_same(const zmf::translator::Settings& a, const zmf::translator::Settings& b) {
    EXPECT_EQ(a.fill_enabled, b.fill_enabled);
    EXPECT_EQ(a.fill_white, b.fill_white);
    EXPECT_EQ(a.pen_width, b.pen_width);
    EXPECT_EQ(a.pen_holder, b.pen_holder);
    EXPECT_EQ(a.pen_speed, b.pen_speed);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.x_offset, b.x_offset);
    EXPECT_EQ(a.y_offset, b.y_offset);
}

// A job's options and the converter's options they stand for.
struct JobCase {
    QueueOptions job;
    std::vector<std::string> arguments;
};

// Values pass through unchecked here: "1e0" and "5-" become -W1e0 and -Y5-, though
// check_job_options refuses both in kCases below. A choice that matches the default, such as
// fill=colours, adds no argument. The last case fixes the order of the arguments, pens first and
// fill-white last, which is neither the order written nor the map's alphabetical one.
const JobCase kJobCases[] = {
    {{}, {}},
    {{{"pens", "21"}}, {"-C21"}},
    {{{"pen-width", "0.5"}}, {"-W0.5"}},
    {{{"pen-width", "1e0"}}, {"-W1e0"}},
    {{{"x-offset", "-50"}, {"y-offset", "5-"}}, {"-X-50", "-Y5-"}},
    {{{"pen-speed", "42"}, {"magnification", "500"}}, {"-V42", "-M500"}},
    {{{"fill", "none"}}, {"-NF"}},
    {{{"fill", "colours"}}, {}},
    {{{"fill", "colors"}}, {}},
    {{{"fill-white", "yes"}}, {"-FW"}},
    {{{"fill-white", "true"}}, {"-FW"}},
    {{{"fill-white", "on"}}, {"-FW"}},
    {{{"fill-white", "no"}}, {}},
    {{{"fill-white", "false"}}, {}},
    {{{"PageSize", "A3"}, {"job-uuid", "urn:uuid:1"}}, {}},
    {{{"magnification", "2000"},
      {"fill-white", "yes"},
      {"pens", "81234567"},
      {"fill", "none"},
      {"y-offset", "100"},
      {"pen-width", "0.3"},
      {"x-offset", "-20"},
      {"pen-speed", "5"}},
     {"-C81234567", "-W0.3", "-X-20", "-Y100", "-V5", "-M2000", "-NF", "-FW"}},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JobCase; without it a failing case would be printed as raw bytes.
void PrintTo(const JobCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.job);
}

class JobOptionMapping : public testing::TestWithParam<JobCase> {};

TEST_P(JobOptionMapping, GivesTheSettingsOfTheConverterOptionsWithTheValuesAsWritten) {
    const JobCase& c = GetParam();
    io::Result<ConverterOptions> mapped = map_options(c.job);
    ASSERT_TRUE(mapped.ok()) << mapped.message();
    expect_same(mapped->settings, converter_settings(c.arguments));
}

// Builds a readable label from the job, {"pens", "21"} giving "pens_21_". The empty job would give
// an empty label, hence "none".
std::string job_text(const JobCase& c) {
    std::string text;
    for (const auto& [name, value] : c.job) {
        text += name + "_" + value + "_";
    }
    return text.empty() ? "none" : text;
}
INSTANTIATE_TEST_SUITE_P(JobOptions, JobOptionMapping, testing::ValuesIn(kJobCases),
                         zmf::test::ByPlace<job_text>());

TEST(JobOptions, RefuseAChoiceThatIsNone) {
    EXPECT_EQ(map_options({{"fill", "maybe"}}).message(),
              "fill=maybe: the choices are colours and none");
    EXPECT_EQ(map_options({{"fill-white", ""}}).message(),
              "fill-white=: the choices are yes and no");
    EXPECT_EQ(map_options({{"optimise", "maybe"}}).message(),
              "optimise=maybe: the choices are yes and no");
    // The first refused, in the queue's order: fill before fill-white.
    EXPECT_EQ(map_options({{"fill-white", "x"}, {"fill", "y"}}).message(),
              "fill=y: the choices are colours and none");
}

TEST(JobOptions, OptimiseIsAsked) {
    const std::pair<QueueOptions, bool> cases[] = {
        {{}, false},
        {{{"optimise", "yes"}}, true},
        {{{"optimise", "on"}}, true},
        {{{"optimise", "no"}}, false},
    };
    for (const auto& [options, optimised] : cases) {
        io::Result<ConverterOptions> mapped = map_options(options);
        ASSERT_TRUE(mapped.ok()) << mapped.message();
        EXPECT_EQ(mapped->optimise, optimised) << testing::PrintToString(options);
    }
}

using Options = std::vector<std::pair<std::string, std::string>>;

// The options are a list of pairs, not a map, so that a case can give the same name twice and the
// order can be compared. An empty error marks a case that must be accepted.
struct OptionCase {
    std::string name;
    Options options;
    std::vector<std::string> arguments;  // when good: the converter's options it stands for
    std::string error;                   // when refused: the start of the message
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

// Limits are tried from both sides: -32768 and 32767 are taken as offsets, -32769 and 32768
// refused, and twenty nines are too many even for 64 bits. Accepted cases with no arguments, such
// as fill=colours, must leave the settings at their defaults.
const OptionCase kCases[] = {
    {"none", {}, {}, ""},
    {"every_option",
     {{"pens", "21"},
      {"pen-width", "0.5"},
      {"fill", "none"},
      {"fill-white", "yes"},
      {"x-offset", "-50"},
      {"y-offset", "32767"},
      {"pen-speed", "1"},
      {"magnification", "32767"}},
     {"-C21", "-W0.5", "-X-50", "-Y32767", "-V1", "-M32767", "-NF", "-FW"},
     ""},
    {"eight_pens", {{"pens", "81234567"}}, {"-C81234567"}, ""},
    {"nine_pens", {{"pens", "812345678"}}, {}, "pens=812345678: one to eight pen digits"},
    {"pens_not_digits", {{"pens", "2a"}}, {}, "pens=2a: "},
    {"no_pens", {{"pens", ""}}, {}, "pens=: "},
    {"width_ten", {{"pen-width", "10"}}, {"-W10"}, ""},
    {"width_point_five", {{"pen-width", ".5"}}, {"-W.5"}, ""},
    {"width_above_ten", {{"pen-width", "10.000001"}}, {}, "pen-width=10.000001: "},
    {"width_zero", {{"pen-width", "0.0"}}, {}, "pen-width=0.0: a width in millimetres"},
    {"width_exponent", {{"pen-width", "1e0"}}, {}, "pen-width=1e0: "},
    {"width_hex", {{"pen-width", "0x10"}}, {}, "pen-width=0x10: "},
    {"width_negative", {{"pen-width", "-1"}}, {}, "pen-width=-1: "},
    {"width_point", {{"pen-width", "."}}, {}, "pen-width=.: "},
    {"offset_lowest", {{"x-offset", "-32768"}}, {"-X-32768"}, ""},
    {"offset_below", {{"x-offset", "-32769"}}, {}, "x-offset=-32769: a whole number"},
    {"offset_above", {{"y-offset", "32768"}}, {}, "y-offset=32768: "},
    {"offset_trailing_dash", {{"y-offset", "5-"}}, {}, "y-offset=5-: "},
    {"offset_plus", {{"x-offset", "+5"}}, {}, "x-offset=+5: "},
    {"offset_huge", {{"x-offset", "99999999999999999999"}}, {}, "x-offset=9"},
    {"speed_zero", {{"pen-speed", "0"}}, {}, "pen-speed=0: a whole number from 1 to 32767"},
    {"magnification_above", {{"magnification", "32768"}}, {}, "magnification=32768: "},
    {"fill_colours", {{"fill", "colours"}}, {}, ""},
    {"fill_maybe", {{"fill", "maybe"}}, {}, "fill=maybe: the choices are colours and none"},
    {"fill_white_no", {{"fill-white", "no"}}, {}, ""},
    {"fill_white_empty", {{"fill-white", ""}}, {}, "fill-white=: the choices are yes and no"},
    {"unknown_option", {{"colour", "red"}}, {}, "colour: no such job option"},
    {"option_twice", {{"pens", "2"}, {"pens", "3"}}, {}, "pens: given twice"},
};

class JobOptionChecks : public testing::TestWithParam<OptionCase> {};

TEST_P(JobOptionChecks, RefuseWhatTheConverterWouldMisread) {
    const OptionCase& c = GetParam();
    CheckedJobOptions checked = check_job_options(c.options);
    std::string said = faults_message(checked.faults);
    if (c.error.empty()) {
        EXPECT_EQ(said, "");
        expect_same(checked.settings, converter_settings(c.arguments));
        EXPECT_EQ(checked.given, c.options);
    } else {
        EXPECT_EQ(said.rfind(c.error, 0), 0u) << said;
        EXPECT_TRUE(checked.given.empty());
    }
}

// Every option's value as the converter works it out: pens 2 and 1 swapped; 0.5 mm is
// trunc(0.5 / 0.025 * 0.85) in extended precision, 16.99999..., so 16 plotter units; -50 is -500
// metafile units; 32767 * 10 wraps in 16 bits to -10 below the 29500 start; magnification 2000 is
// 0.8 plotter units per metafile unit.
TEST(JobOptions, GiveTheConvertersSettings) {
    CheckedJobOptions checked = check_job_options({{"pens", "21"},
                                                   {"pen-width", "0.5"},
                                                   {"fill", "none"},
                                                   {"fill-white", "yes"},
                                                   {"x-offset", "-50"},
                                                   {"y-offset", "32767"},
                                                   {"pen-speed", "3"},
                                                   {"magnification", "2000"}});
    ASSERT_TRUE(checked.faults.empty()) << faults_message(checked.faults);
    const zmf::translator::Settings& s = checked.settings;
    EXPECT_EQ(s.pen_holder, (std::array<int16_t, 8>{2, 1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(s.pen_width, 16);
    EXPECT_FALSE(s.fill_enabled);
    EXPECT_TRUE(s.fill_white);
    EXPECT_EQ(s.x_offset, -500);
    EXPECT_EQ(s.y_offset, 29490);
    EXPECT_EQ(s.pen_speed, 3);
    EXPECT_FLOAT_EQ(s.scale, 0.8f);
}

// Each option's value at the station's limits and past them, and what only the queue passes
// on (signs, exponents, numbers past 16 bits, other bytes, no value at all): the settings the
// job's option gives are those that the converter's own option with the same value gives, in
// the queue's reading, and in the station's wherever it takes the value.
struct LimitCase {
    const char* option;
    const char* flag;
    std::vector<std::string> values;
};

const std::vector<std::string> kOffsets = {
    "-32768",
    "-32769",
    "32767",
    "32768",
    "0",
    "-0",
    "5-",
    "--5",
    "+5",
    "6553",
    "6554",
    "-6554",
    "99999999999999999999",
    "",
};

const LimitCase kLimits[] = {
    {"pens",
     "-C",
     {"1", "21", "81234567", "812345678", "0", "9", "2a", ":", "", "\xff",
      std::string("2\0"
                  "3",
                  3)}},
    {"pen-width",
     "-W",
     {"0.000001", "0.5", "10", "10.000001", "99.999999", "0", "0.0", ".5", "1e0", "0x10", "-1", ".",
      "", "inf", "nan", "1e400", "2e-5", " 1", "1000000"}},
    {"x-offset", "-X", kOffsets},
    {"y-offset", "-Y", kOffsets},
    {"pen-speed",
     "-V",
     {"1", "0", "32767", "32768", "65535", "65536", "65537", "-1", "", "x", "1.5", "999999"}},
    {"magnification",
     "-M",
     {"1", "0", "1000", "32767", "32768", "-1000", "65536", "", "2e3", "999999"}},
};

TEST(JobOptions, GiveWhatTheConvertersOwnOptionGivesAtEachLimit) {
    for (const LimitCase& c : kLimits) {
        int taken = 0;  // values the station takes, whose settings are compared too
        for (const std::string& value : c.values) {
            SCOPED_TRACE(std::string(c.option) + "=" + value);
            zmf::translator::Settings flagged = converter_settings({std::string(c.flag) + value});
            io::Result<ConverterOptions> queue = map_options({{c.option, value}});
            ASSERT_TRUE(queue.ok()) << queue.message();
            expect_same(queue->settings, flagged);
            CheckedJobOptions station = check_job_options({{c.option, value}});
            if (station.faults.empty()) {
                expect_same(station.settings, flagged);
                ++taken;
            }
        }
        EXPECT_GE(taken, 2) << c.option;
    }
}

// The choices: fill none is -NF, fill-white yes (or true, or on) -FW; their other values are
// the converter's defaults.
TEST(JobOptions, GiveWhatTheConvertersOwnFlagsGiveForEachChoice) {
    const struct {
        const char* option;
        const char* value;
        std::vector<std::string> flags;
    } cases[] = {
        {"fill", "none", {"-NF"}},       {"fill", "colours", {}},
        {"fill", "colors", {}},          {"fill-white", "yes", {"-FW"}},
        {"fill-white", "true", {"-FW"}}, {"fill-white", "on", {"-FW"}},
        {"fill-white", "no", {}},        {"fill-white", "false", {}},
        {"fill-white", "off", {}},       {"optimise", "yes", {}},
        {"optimise", "no", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + "=" + c.value);
        zmf::translator::Settings flagged = converter_settings(c.flags);
        io::Result<ConverterOptions> queue = map_options({{c.option, c.value}});
        ASSERT_TRUE(queue.ok()) << queue.message();
        expect_same(queue->settings, flagged);
        CheckedJobOptions station = check_job_options({{c.option, c.value}});
        ASSERT_TRUE(station.faults.empty()) << faults_message(station.faults);
        expect_same(station.settings, flagged);
    }
}

// The queue's values past the station's limits, as the converter works them out: -32768 is
// -327680 metafile units, which is 0 in 16 bits; a pen speed of 65537 is 1 in 16 bits; a
// ninth pen digit has no colour to go to; 1e0 is 1 mm, trunc(1 / 0.025 * 0.85) in extended
// precision, 33.99999..., so 33 plotter units.
TEST(JobOptions, TheQueuePassesValuesPastTheLimitsAsTheConverterReadsThem) {
    io::Result<ConverterOptions> mapped = map_options({{"x-offset", "-32768"},
                                                       {"pen-speed", "65537"},
                                                       {"pens", "812345678"},
                                                       {"pen-width", "1e0"}});
    ASSERT_TRUE(mapped.ok()) << mapped.message();
    const zmf::translator::Settings& s = mapped->settings;
    EXPECT_EQ(s.x_offset, 0);
    EXPECT_EQ(s.pen_speed, 1);
    EXPECT_EQ(s.pen_holder, (std::array<int16_t, 8>{8, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(s.pen_width, 33);
}

// Every refused option is said, in the order given, each with what it takes; the good ones
// among them give no fault, and no settings are given for the job.
TEST(JobOptions, EveryRefusedOptionIsSaidWithWhatItTakes) {
    using Kind = AllowedValues::Kind;
    CheckedJobOptions checked = check_job_options({{"pen-width", "11"},
                                                   {"pens", "21"},
                                                   {"x-offset", "abc"},
                                                   {"colour", "red"},
                                                   {"fill", "maybe"},
                                                   {"pens", "3"},
                                                   {"magnification", "1"}});
    ASSERT_EQ(checked.faults.size(), 5u) << faults_message(checked.faults);
    const struct {
        const char* option;
        const char* value;
        Kind kind;
        long low;
        long high;
    } expected[] = {
        {"pen-width", "11", Kind::millimetres, 0, 10},
        {"x-offset", "abc", Kind::whole_number, -32768, 32767},
        {"colour", "red", Kind::no_such_option, 0, 0},
        {"fill", "maybe", Kind::choices, 0, 0},
        {"pens", "3", Kind::given_twice, 0, 0},
    };
    for (std::size_t i = 0; i < checked.faults.size() && i < std::size(expected); ++i) {
        const OptionFault& f = checked.faults[i];
        EXPECT_EQ(f.option, expected[i].option) << i;
        EXPECT_EQ(f.value, expected[i].value) << i;
        EXPECT_EQ(f.allowed.kind, expected[i].kind) << i;
        EXPECT_EQ(f.allowed.low, expected[i].low) << i;
        EXPECT_EQ(f.allowed.high, expected[i].high) << i;
    }
    EXPECT_EQ(checked.faults[3].allowed.choices, (std::vector<std::string>{"colours", "none"}));
    EXPECT_EQ(faults_message(checked.faults),
              "pen-width=11: a width in millimetres above 0 and at most 10; "
              "x-offset=abc: a whole number from -32768 to 32767; colour: no such job option; "
              "fill=maybe: the choices are colours and none; pens: given twice");
    EXPECT_TRUE(checked.given.empty());
}

INSTANTIATE_TEST_SUITE_P(Station, JobOptionChecks, testing::ValuesIn(kCases), zmf::test::ByName());

}  // namespace
}  // namespace zmf::requests
