// A station job's options: each value checked before the job is made, and mapped to the
// converter's options as the print queue maps them.
#include "station/job_options.hpp"

#include <gtest/gtest.h>

#include "tests/helpers/row_names.hpp"

namespace rdgl::station {
namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Passes lists of names and values to check_job_options and compares the converter's arguments, or
// the start of the refusal. The rows of kCases hold good and refused input together: an empty
// error marks a good row, and the one parameterised test branches on that. PrintTo gives
// googletest a row's name to show.
struct OptionCase {
    std::string name;
    Options options;
    std::vector<std::string> arguments;  // when good
    std::string error;                   // when refused: the start of the message
};

// Found by argument-dependent lookup, so it must stay in OptionCase's namespace; without it
// googletest prints the object's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

// Limits come in pairs, the last good value and the first refused: x-offset -32768 passes and
// -32769 does not. Arguments come out in a fixed order, not the order given: in every_option, fill
// and fill-white stand third and fourth, yet -NF and -FW end the list. Numbers pass as written, so
// ".5" becomes "-W.5". The choices fill=colours and fill-white=no are valid and add no argument.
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
    if (c.error.empty()) {
        EXPECT_EQ(checked.error, "");
        EXPECT_EQ(checked.converter_arguments, c.arguments);
        // The pairs are kept as given, those that add no argument included.
        EXPECT_EQ(checked.given, c.options);
    } else {
        // rfind from position 0 can match only at the start, so this is a prefix check.
        EXPECT_EQ(checked.error.rfind(c.error, 0), 0u) << checked.error;
        // A refusal leaves nothing to pass on: in option_twice the first pens=2 is good by itself,
        // yet no "-C2" remains.
        EXPECT_TRUE(checked.converter_arguments.empty());
    }
}

// Makes one test of each row; without it the TEST_P body would run for none.
INSTANTIATE_TEST_SUITE_P(Station, JobOptionChecks, testing::ValuesIn(kCases), zmf::test::ByName());

}  // namespace
}  // namespace rdgl::station
