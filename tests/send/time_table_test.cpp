// The sender's estimate of a stream: its moves at the speeds of the pen table the command line
// gives, and each pen change at its time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "send/options.hpp"
#include "send/stream.hpp"
#include "tests/helpers/cli_support.hpp"

namespace zmf::send {
namespace {

namespace fs = std::filesystem;

// 10.5 cm pen down with pen 1, back with pen 2, pen 2 put away: three pen changes.
constexpr const char* kStream = "IN;VS30;SP1;PU0,0;PD4200,0;SP2;PD0,0;PU;SP0;";

double total_of(const fs::path& file, const std::vector<std::string_view>& args) {
    SendOptions options;
    zmf::io::Status parsed = parse_send_options(args, options);
    EXPECT_TRUE(parsed.ok()) << parsed.message();
    StreamFile stream;
    EXPECT_TRUE(open_stream(file.string(), stream, options.pens).ok());
    double total = stream.index.times().total();
    close_stream(stream);
    return total;
}

TEST(SenderEstimate, TakesThePenChangeTimeAndFastestSpeedOfItsOptions) {
    fs::path dir = zmf::test::scratch_dir("sender_estimate");
    zmf::test::write_file(dir / "plot.rd", kStream);
    fs::path file = dir / "plot.rd";
    std::string path = file.string();
    // 2 x 10.5 cm at 30 cm/s: 0.7 s; a carousel's 4 s for each of the 3 pen changes.
    EXPECT_NEAR(total_of(file, {path, "/dev/null"}), 12.7, 1e-9);
    // By hand, 30 s a change; and VS30 held to 21 cm/s: 1 s.
    EXPECT_NEAR(total_of(file, {"--pen-change-time", "30", "--max-speed", "21", path, "/dev/null"}),
                91, 1e-9);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zmf::send
