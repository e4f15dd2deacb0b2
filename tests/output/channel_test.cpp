// The output channel: routes, byte order, failed writes and serial-port settings.
#include "output/channel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/pseudo_terminal.hpp"

namespace zmf::test {
namespace {

using test::read_file;

// A path in a scratch folder of this test program; the folder goes when the test ends.
class ChannelTest : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string temp_path(const std::string& name) { return dir_ / name; }

  private:
    std::filesystem::path dir_ =
        test::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(ChannelTest, FileRouteWritesBytesUnchanged) {
    std::string path = temp_path("file");
    output::Channel channel;
    ASSERT_TRUE(channel.open_output(output::Route::file, path));
    EXPECT_EQ(channel.route(), output::Route::file);
    channel.send_string("IN;\r\n");
    channel.send_string("");
    channel.send_string("\x03");
    EXPECT_TRUE(channel.close_output());
    EXPECT_EQ(channel.route(), output::Route::none);
    EXPECT_EQ(read_file(path), "IN;\r\n\x03");
}

// A regular file takes larger blocks than the other routes: several of them are filled here,
// with pieces that straddle their ends.
TEST_F(ChannelTest, KeepsOrderAcrossManyBufferFills) {
    std::string path = temp_path("order");
    std::string expected;
    output::Channel channel;
    ASSERT_TRUE(channel.open_output(output::Route::file, path));
    std::string big(700000, 'b');
    for (int i = 0; i < 30000; ++i) {
        std::string piece = "PU" + std::to_string(i) + ",0;\r\n";
        channel.send_string(piece);
        expected += piece;
        channel.send_in_place(piece.size(),
                              [&](char* p) { return std::copy(piece.begin(), piece.end(), p); });
        expected += piece;
        if (i % 5000 == 0) {
            channel.send_string(big);
            expected += big;
        }
    }
    ASSERT_TRUE(channel.close_output());
    EXPECT_EQ(read_file(path), expected);
}

TEST(Channel, NoneRouteDiscardsEverything) {
    output::Channel channel;
    ASSERT_TRUE(channel.open_output(output::Route::none, ""));
    channel.send_string("IN;\r\n");
    EXPECT_TRUE(channel.close_output());
    EXPECT_EQ(channel.route(), output::Route::none);
}

TEST(Channel, FileThatCannotBeCreatedIsReported) {
    output::Channel channel;
    EXPECT_FALSE(channel.open_output(output::Route::file, "/nonexistent-dir/out.rd"));
    EXPECT_FALSE(channel.open_output(output::Route::file, ""));
}

TEST_F(ChannelTest, DeviceRoutesWriteToTheirDevicesAndReportMissingOnes) {
    std::string printer = temp_path("lp");
    std::string serial = temp_path("tty");
    close(open(printer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    close(open(serial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    {
        output::Channel channel(output::DevicePaths{printer, serial});
        ASSERT_TRUE(channel.open_output(output::Route::printer, ""));
        channel.send_string("SP1;\r\n");
        EXPECT_TRUE(channel.close_output());
        ASSERT_TRUE(channel.open_output(output::Route::auxiliary, ""));
        EXPECT_EQ(channel.route(), output::Route::auxiliary);
        channel.send_string("SP2;\r\n");
        EXPECT_TRUE(channel.close_output());
        EXPECT_EQ(channel.route(), output::Route::none);
    }
    EXPECT_EQ(read_file(printer), "SP1;\r\n");
    EXPECT_EQ(read_file(serial), "SP2;\r\n");

    output::Channel missing(output::DevicePaths{"/nonexistent/lp0", "/nonexistent/ttyS0"});
    EXPECT_FALSE(missing.open_output(output::Route::printer, ""));
    EXPECT_FALSE(missing.open_output(output::Route::auxiliary, ""));
}
// A print filter writes to the descriptor its spooler gave it: the bytes go there, and a
// failed run does not remove the file behind it, which is the caller's.
TEST_F(ChannelTest, DescriptorRouteWritesToTheCallersFileAndNeverRemovesIt) {
    std::string path = temp_path("given");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        output::Channel channel;
        ASSERT_TRUE(channel.open_descriptor(fd));
        channel.send_string("IN;");
        EXPECT_TRUE(channel.close_output());
    }
    {
        output::Channel channel;
        ASSERT_TRUE(channel.open_descriptor(fd));
        channel.send_string("PU;");
        channel.discard_output();
    }
    EXPECT_EQ(write(fd, "SP;", 3), 3);  // still the caller's, still open
    close(fd);
    EXPECT_EQ(read_file(path), "IN;SP;");

    output::Channel closed;
    EXPECT_FALSE(closed.open_descriptor(fd));
}

TEST(Channel, AFullDeviceFailsTheChannel) {
    output::Channel channel;
    ASSERT_TRUE(channel.open_output(output::Route::file, "/dev/full"));
    channel.send_string("IN;\r\n");
    EXPECT_FALSE(channel.close_output());
    EXPECT_TRUE(channel.failed());
}

TEST(Channel, MemoryLimitActsAsAFullDisk) {
    std::string sink;
    output::Channel channel;
    channel.open_memory(sink, 10);
    channel.send_string(std::string(70000, 'x'));
    EXPECT_TRUE(channel.failed());
    EXPECT_FALSE(channel.close_output());
    EXPECT_TRUE(sink.empty());
}

// A serial plotter must get every byte as sent: output processing is off while the channel
// is open, and the port's own settings come back when it closes. The serial route and a
// terminal named as the output file behave alike.
TEST(Channel, TerminalOutputProcessingIsSwitchedOffAndRestored) {
    for (output::Route route : {output::Route::auxiliary, output::Route::file}) {
        test::PseudoTerminal tty;
        ASSERT_TRUE(tty.ok());
        output::Channel channel(output::DevicePaths{"/nonexistent", tty.port()});
        ASSERT_TRUE(channel.open_output(route, tty.port())) << static_cast<int>(route);
        EXPECT_FALSE(tty.output_processing()) << static_cast<int>(route);
        channel.send_string("PU1,2;\n");
        ASSERT_TRUE(channel.close_output());

        char got[32] = {};
        ssize_t n = read(tty.plotter_side(), got, sizeof got);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "PU1,2;\n")
            << static_cast<int>(route);
        EXPECT_TRUE(tty.output_processing()) << static_cast<int>(route);
    }
}

}  // namespace
}  // namespace zmf::test
