// A device URI: the port it names and the sender's settings, read and checked when the URI
// is read; and what no plotter's URI may be.
#include "requests/device_uri.hpp"

#include <gtest/gtest.h>

namespace zmf::requests {
namespace {

TEST(DeviceUri, NamesThePortAndTheSendersSettings) {
    using zmf::send::Handshake;
    using zmf::send::SendOptions;
    struct Case {
        const char* uri;
        const char* port;
        void (*expect)(const SendOptions&);
    };
    const Case cases[] = {
        {"rdgl:/dev/ttyUSB0?baud=19200&handshake=query", "/dev/ttyUSB0",
         [](const SendOptions& o) {
             EXPECT_EQ(o.line.baud, 19200);
             EXPECT_EQ(o.handshake, Handshake::query);
         }},
        {"rdgl:/dev/ttyUSB0", "/dev/ttyUSB0",
         [](const SendOptions& o) {
             EXPECT_EQ(o.line.baud, 9600);
             EXPECT_EQ(o.handshake, Handshake::automatic);
             EXPECT_EQ(o.timeout, 30);
         }},
        {"rdgl:///dev/ttyS1?", "/dev/ttyS1",
         [](const SendOptions& o) { EXPECT_EQ(o.line.data_bits, 8); }},
        {"rdgl:/dev/ttyS0?baud=4800+parity=even+stop=2+data=7", "/dev/ttyS0",
         [](const SendOptions& o) {
             EXPECT_EQ(o.line.baud, 4800);
             EXPECT_EQ(o.line.parity, zmf::io::Parity::even);
             EXPECT_EQ(o.line.stop_bits, 2);
             EXPECT_EQ(o.line.data_bits, 7);
         }},
        {"rdgl:/dev/serial/by-id/usb-Plotter%20A?buffer=1024&&block=40&reply-timeout=1.5"
         "&timeout=60",
         "/dev/serial/by-id/usb-Plotter A",
         [](const SendOptions& o) {
             EXPECT_EQ(o.buffer, 1024);
             EXPECT_EQ(o.block, 40);
             EXPECT_EQ(o.reply_timeout, 1.5);
             EXPECT_EQ(o.timeout, 60);
         }},
        // The plotter's pen table: a pen change by hand, and both fastest speeds.
        {"rdgl:/dev/ttyS0?pen-change-time=30&max-speed=20&pen-up-speed=35", "/dev/ttyS0",
         [](const SendOptions& o) {
             EXPECT_EQ(o.pens.pen_change_seconds, 30);
             EXPECT_EQ(o.pens.pen(1).max_speed_cm_s, 20);
             EXPECT_EQ(o.pens.pen(8).max_speed_cm_s, 20);
             EXPECT_EQ(o.pens.pen_up_speed_cm_s, 35);
         }},
        // Without them, the dialect's: 4 s for a carousel, 42 cm/s pen down and pen up.
        {"rdgl:/dev/ttyS0", "/dev/ttyS0",
         [](const SendOptions& o) {
             EXPECT_EQ(o.pens.pen_change_seconds, 4);
             EXPECT_EQ(o.pens.pen(1).max_speed_cm_s, 42);
             EXPECT_EQ(o.pens.pen_up_speed_cm_s, 42);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        zmf::io::Result<DeviceUri> parsed = parse_device_uri(c.uri);
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        EXPECT_EQ(parsed->port, c.port);
        c.expect(parsed->settings);
    }
}

// A value the sender cannot take is found when the URI is read, by the sender's own rules,
// and the message does not repeat it (decoded, it may hold a line end).
TEST(DeviceUri, ValuesAreCheckedWhenTheUriIsRead) {
    EXPECT_EQ(parse_device_uri("rdgl:/dev/ttyS0?baud=fast").message(),
              "the device URI's setting 'baud' cannot be used: --baud takes a line speed in baud");
    EXPECT_EQ(parse_device_uri("rdgl:/dev/ttyS0?handshake=maybe%0AATTR:x").message(),
              "the device URI's setting 'handshake' cannot be used: --handshake takes auto, "
              "query, xonxoff, rtscts, enqack or none");
    EXPECT_FALSE(parse_device_uri("rdgl:/dev/ttyS0?timeout=0").ok());
    EXPECT_FALSE(parse_device_uri("rdgl:/dev/ttyS0?data=9").ok());
    EXPECT_FALSE(parse_device_uri("rdgl:/dev/ttyS0?max-speed=0").ok());
    EXPECT_FALSE(parse_device_uri("rdgl:/dev/ttyS0?pen-change-time=-1").ok());
}

TEST(DeviceUri, RefusesWhatIsNoPortOrNoPacingSetting) {
    const char* bad[] = {
        "serial:/dev/ttyS0",
        "rdgl:",
        "rdgl:dev/ttyS0",
        "rdgl://host/dev/ttyS0",
        "rdgl:/dev/ttyS0?journal=/etc/shadow",
        "rdgl:/dev/ttyS0?resume=/tmp/x",
        "rdgl:/dev/ttyS0?baud",
        "rdgl:/dev/ttyS0?baud=",
        "rdgl:/dev/ttyS0?baud=%4",
        "rdgl:/dev/ttyS0?baud=%zz",
        "rdgl:/dev/tty%00S0",
    };
    for (const char* uri : bad) {
        zmf::io::Result<DeviceUri> parsed = parse_device_uri(uri);
        EXPECT_FALSE(parsed.ok()) << uri;
        EXPECT_NE(parsed.message(), "") << uri;
    }
}

}  // namespace
}  // namespace zmf::requests
