// The output channel: routes, byte order, failed writes and serial-port settings.
#include "output/channel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pseudo_terminal.hpp"

namespace zmf {
namespace {

// Takes a Channel through opening, sending and closing on each kind of destination, then looks at
// what arrived there: ordinary files, a full device, a string in memory and a pseudo-terminal.
// Results are read after the close, because bytes may wait in the channel until then. Scratch
// names carry the process id, so test processes running side by side do not share files, and each
// test adds a name of its own. A test that stops at a fatal check leaves its files behind.
std::string temp_path(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/zmf_channel_" + std::to_string(getpid()) +
           "_" + name;
}

// Binary mode keeps carriage returns and control bytes as they are. A file that cannot be opened
// reads as an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Channel, FileRouteWritesBytesUnchanged) {
    std::string path = temp_path("file");
    Channel channel;
    ASSERT_TRUE(channel.open_output(kRouteFile, path));
    EXPECT_EQ(channel.output_mode(), kRouteFile);
    channel.send_string("IN;\r\n");
    // An empty string must add nothing and must not count as a failure.
    channel.send_string("");
    channel.send_byte('\x03');
    EXPECT_TRUE(channel.close_output());
    // Closing also takes the channel back to no route, which is what lets one object be opened
    // again.
    EXPECT_EQ(channel.output_mode(), kRouteNone);
    EXPECT_EQ(contents(path), "IN;\r\n\x03");
    unlink(path.c_str());
}

TEST(Channel, KeepsOrderAcrossManyBufferFills) {
    std::string path = temp_path("order");
    std::string expected;
    Channel channel;
    ASSERT_TRUE(channel.open_output(kRouteFile, path));
    // A piece far larger than the short commands around it, sent at i = 0, 1000 and 2000. Short
    // pieces still waiting at that moment must go out ahead of it. The file ends up with 331,890
    // bytes: 300,000 of these and 31,890 of commands.
    std::string big(100000, 'b');
    for (int i = 0; i < 3000; ++i) {
        std::string piece = "PU" + std::to_string(i) + ",0;\r\n";
        channel.send_string(piece);
        expected += piece;
        if (i % 1000 == 0) {
            channel.send_string(big);
            expected += big;
        }
    }
    ASSERT_TRUE(channel.close_output());
    EXPECT_EQ(contents(path), expected);
    unlink(path.c_str());
}

TEST(Channel, NoneRouteDiscardsEverything) {
    Channel channel;
    ASSERT_TRUE(channel.open_output(kRouteNone, ""));
    channel.send_string("IN;\r\n");
    EXPECT_TRUE(channel.close_output());
    EXPECT_EQ(channel.output_mode(), kRouteNone);
}

TEST(Channel, FileThatCannotBeCreatedIsReported) {
    Channel channel;
    EXPECT_FALSE(channel.open_output(kRouteFile, "/nonexistent-dir/out.rd"));
    // An empty name is refused for the file route, although the route that discards its output
    // accepts one.
    EXPECT_FALSE(channel.open_output(kRouteFile, ""));
}

TEST(Channel, DeviceRoutesWriteToTheirDevicesAndReportMissingOnes) {
    std::string printer = temp_path("lp");
    std::string serial = temp_path("tty");
    // Plain files stand in for the two devices. They are made beforehand, as a device is there
    // before anyone opens it, and their descriptors are closed at once.
    close(open(printer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    close(open(serial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    {
        // One channel serves both routes in turn. The path argument stays empty because the
        // destination comes from DevicePaths.
        Channel channel(DevicePaths{printer, serial});
        ASSERT_TRUE(channel.open_output(kRoutePrinter, ""));
        channel.send_string("SP1;\r\n");
        EXPECT_TRUE(channel.close_output());
        ASSERT_TRUE(channel.open_output(kRouteAuxiliary, ""));
        EXPECT_EQ(channel.output_mode(), kRouteAuxiliary);
        channel.send_string("SP2;\r\n");
        EXPECT_TRUE(channel.close_output());
        EXPECT_EQ(channel.output_mode(), kRouteNone);
    }
    EXPECT_EQ(contents(printer), "SP1;\r\n");
    EXPECT_EQ(contents(serial), "SP2;\r\n");
    unlink(printer.c_str());
    unlink(serial.c_str());

    Channel missing(DevicePaths{"/nonexistent/lp0", "/nonexistent/ttyS0"});
    EXPECT_FALSE(missing.open_output(kRoutePrinter, ""));
    EXPECT_FALSE(missing.open_output(kRouteAuxiliary, ""));
}

TEST(Channel, AFullDeviceFailsTheChannel) {
    Channel channel;
    // On Linux /dev/full opens normally and fails each write for lack of space, so the error can
    // come only after a successful open.
    ASSERT_TRUE(channel.open_output(kRouteFile, "/dev/full"));
    channel.send_string("IN;\r\n");
    // Six bytes may sit in a buffer until now, so the close has to report the failed write, and
    // failed() must still tell of it afterwards.
    EXPECT_FALSE(channel.close_output());
    EXPECT_TRUE(channel.failed());
}

TEST(Channel, MemoryLimitActsAsAFullDisk) {
    std::string sink;
    Channel channel;
    channel.open_memory(sink, 10);
    // 70,000 bytes against a limit of 10. The failure must show before the close, and the sink
    // must hold no partial output.
    channel.send_string(std::string(70000, 'x'));
    EXPECT_TRUE(channel.failed());
    EXPECT_FALSE(channel.close_output());
    EXPECT_TRUE(sink.empty());
}

// A serial plotter must get every byte as sent: output processing is off while the channel
// is open, and the port's own settings come back when it closes. The serial route and a
// terminal named as the output file behave alike.
TEST(Channel, TerminalOutputProcessingIsSwitchedOffAndRestored) {
    // The same port is given both ways: the auxiliary route finds it in DevicePaths, the file
    // route in its path argument.
    for (int16_t route : {kRouteAuxiliary, kRouteFile}) {
        test::PseudoTerminal tty;
        ASSERT_TRUE(tty.ok());
        Channel channel(DevicePaths{"/nonexistent", tty.port()});
        ASSERT_TRUE(channel.open_output(route, tty.port())) << route;
        EXPECT_FALSE(tty.output_processing()) << route;
        // The newline is the point of this text: a terminal that maps it to CR LF would deliver 8
        // bytes instead of 7.
        channel.send_string("PU1,2;\n");
        // A fatal check, so that a failed channel does not go on to the read below, which could
        // wait for bytes that never come.
        ASSERT_TRUE(channel.close_output());

        char got[32] = {};
        ssize_t n = read(tty.plotter_side(), got, sizeof got);
        // A failed read returns -1, which as a size would be enormous, so it is taken as no bytes.
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "PU1,2;\n") << route;
        EXPECT_TRUE(tty.output_processing()) << route;
    }
}

}  // namespace
}  // namespace zmf
