// The station's configuration: the settings' file, the command line over it, and the
// defaults.
#include "station/config.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>

#include "station/job_work.hpp"
#include "tests/helpers/cli_support.hpp"
#include "tests/helpers/option_listing.hpp"

namespace zmf::station {
namespace {

namespace fs = std::filesystem;

// Puts settings' text, command line words and environment variables through the station's parsers
// and checks the values or the message that come out. Addresses and sizes are parsed on their own
// first. Then read_station_config joins the file named by --config with the other words into one
// StationConfig, from which plotters, pens and job defaults are read, the pens' speeds as far as a
// job's work and back from its JSON. The last tests hold the option table against the installed
// texts and set the environment that default_state_dir reads.
TEST(StationConfig, ListenAddresses) {
    // Square brackets keep the colons of an IPv6 address apart from the port's, and the host comes
    // back without them. So ::1:8470 is refused for having no brackets, and [::1]8470 for having
    // no colon after them. A port runs from 1 to 65535, which refuses both 0 and 65536.
    const struct {
        const char* text;
        const char* host;  // null when refused
        uint16_t port;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8470", "127.0.0.1", 8470, true},
        {"[::1]:9000", "::1", 9000, true},
        {"0.0.0.0:80", "0.0.0.0", 80, false},
        {"192.168.1.20:8470", "192.168.1.20", 8470, false},
        {"[::]:8470", "::", 8470, false},
        {"localhost:1", "localhost", 1, true},
        {"127.0.0.2:8470", "127.0.0.2", 8470, true},
        // Names are resolved, never read as text: these stand for no loopback address.
        {"127.0.0.1.invalid:8470", "127.0.0.1.invalid", 8470, false},
        {"127.invalid:8470", "127.invalid", 8470, false},
        {"[::ffff:192.168.1.2]:8470", "::ffff:192.168.1.2", 8470, false},
        {"127.0.0.1", nullptr, 0, false},
        {"127.0.0.1:0", nullptr, 0, false},
        {"127.0.0.1:65536", nullptr, 0, false},
        {"::1:8470", nullptr, 0, false},
        {"[::1]8470", nullptr, 0, false},
        {":8470", nullptr, 0, false},
        {"host name:8470", nullptr, 0, false},
        {"127.0.0.1:84x", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        std::optional<ListenAddress> address = parse_listen_address(c.text);
        if (c.host == nullptr) {
            EXPECT_FALSE(address) << c.text;
            // A refused text has no host, port or loopback to compare.
            continue;
        }
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        // The names ending in .invalid are reserved never to resolve, so these cases also hold
        // that a name without an address is not taken for loopback.
        EXPECT_EQ(is_loopback(*address), c.loopback) << c.text;
    }
}

// A name that stands for several addresses is loopback only where every one of them is: the
// first, the last, or one between that is another machine's makes it a network address.
TEST(StationConfig, ANameIsLoopbackOnlyWhereEveryAddressIs) {
    // Keeps an address beside the addrinfo that points to it. A sockaddr_storage is large enough
    // and aligned for either family.
    struct Address {
        sockaddr_storage storage{};
        addrinfo info{};
    };
    // Builds by hand the linked list that getaddrinfo would return, so that mixed answers can be
    // tested without a resolver.
    auto answer = [](std::vector<const char*> texts) {
        // The vector has its full size from the start because its elements point into one another;
        // growing it later would move them and leave those pointers dangling. Handing out the
        // shared_ptr moves no element.
        auto list = std::make_shared<std::vector<Address>>(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Address& a = (*list)[i];
            // A colon is found only in the IPv6 texts, so it chooses the family.
            if (std::string(texts[i]).find(':') != std::string::npos) {
                auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
                in6->sin6_family = AF_INET6;
                inet_pton(AF_INET6, texts[i], &in6->sin6_addr);
                a.info.ai_family = AF_INET6;
            } else {
                auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
                in->sin_family = AF_INET;
                inet_pton(AF_INET, texts[i], &in->sin_addr);
                a.info.ai_family = AF_INET;
            }
            a.info.ai_addr = reinterpret_cast<sockaddr*>(&a.storage);
            // Each entry leads to the next one and the last holds null, which is where a walk of
            // the list ends.
            a.info.ai_next = i + 1 < texts.size() ? &(*list)[i + 1].info : nullptr;
        }
        return list;
    };
    const struct {
        std::vector<const char*> addresses;
        bool loopback;
    } cases[] = {
        {{"127.0.0.1"}, true},
        {{"127.0.0.1", "::1"}, true},
        {{"127.3.2.1", "127.0.0.1"}, true},
        {{"192.0.2.1", "127.0.0.1"}, false},
        {{"127.0.0.1", "192.0.2.1"}, false},
        {{"::1", "2001:db8::1", "127.0.0.1"}, false},
        {{"10.0.0.1"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        auto list = answer(c.addresses);
        // An empty list has no front, so null is passed for it; no address at all must count as
        // not loopback.
        EXPECT_EQ(all_loopback(list->empty() ? nullptr : &list->front().info), c.loopback)
            << c.addresses.size() << " addresses, the first "
            << (c.addresses.empty() ? "none" : c.addresses[0]);
    }
}

// Suffixes count in steps of 1024, so 10k is 10 x 1024 = 10240. Two kinds of overflow are refused:
// 99999999999999999999 is too large as a plain number, while 17179869184 fits but is 2^34, and
// times 2^30 for G that makes 2^64, one more than 64 bits hold.
TEST(StationConfig, Sizes) {
    EXPECT_EQ(parse_size("256M"), uint64_t{256} << 20);
    EXPECT_EQ(parse_size("1G"), uint64_t{1} << 30);
    EXPECT_EQ(parse_size("10k"), 10240u);
    EXPECT_EQ(parse_size("123"), 123u);
    EXPECT_FALSE(parse_size(""));
    EXPECT_FALSE(parse_size("M"));
    EXPECT_FALSE(parse_size("-1M"));
    EXPECT_FALSE(parse_size("1T"));
    EXPECT_FALSE(parse_size("99999999999999999999"));
    EXPECT_FALSE(parse_size("17179869184G"));  // beyond 64 bits
}

TEST(StationConfig, TheCommandLineGoesOverTheFile) {
    fs::path dir = zmf::test::scratch_dir("station_config");
    // The value of a plotter holds further equals signs, in desk=rdgl: and in baud=9600, so a line
    // must be split at its first one only. A setting given twice adds a second plotter.
    zmf::test::write_file(dir / "rdgld.conf",
                          "# the station\n"
                          "listen = 127.0.0.1:9001   # a comment after a setting\n"
                          "\n"
                          "state = /srv/plots\n"
                          "plotter = desk=rdgl:/dev/ttyUSB0?baud=9600\n"
                          "plotter = wall=rdgl:/dev/ttyUSB1\n"
                          "max-upload = 1G\n");
    std::string conf = (dir / "rdgld.conf").string();
    StationConfig from_file;
    zmf::io::Status read = read_station_config({"--config", conf}, from_file);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(from_file.listen.port, 9001);
    EXPECT_EQ(from_file.state_dir, "/srv/plots");
    ASSERT_EQ(from_file.plotters.size(), 2u);
    EXPECT_EQ(from_file.plotters[0].name, "desk");
    // The port is the path alone, without the settings that follow the question mark.
    EXPECT_EQ(from_file.plotters[0].device.port, "/dev/ttyUSB0");
    EXPECT_EQ(from_file.max_upload, uint64_t{1} << 30);

    // Reads the same file again with words after it, in both spellings: --listen=VALUE as one word
    // and --plotter VALUE as two.
    StationConfig over;
    read = read_station_config({"--config", conf, "--listen=[::1]:9002", "--plotter",
                                "lab=rdgl:/dev/ttyACM0", "--state", "./state"},
                               over);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(over.listen.host, "::1");
    EXPECT_EQ(over.state_dir, "./state");
    ASSERT_EQ(over.plotters.size(), 1u) << "the command line's plotters stand for the file's";
    EXPECT_EQ(over.plotters[0].name, "lab");
    // Not given on the command line, so the file's value stays.
    EXPECT_EQ(over.max_upload, uint64_t{1} << 30);
    fs::remove_all(dir);
}

TEST(StationConfig, WrongSettingsAreNamed) {
    fs::path dir = zmf::test::scratch_dir("station_config_wrong");
    const struct {
        std::string file;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"listen 127.0.0.1:1\n", {}, "rdgld.conf:1: a setting is NAME = VALUE"},
        {"\nport = 8470\n", {}, "rdgld.conf:2: no such setting 'port'"},
        {"help = yes\n", {}, "no such setting 'help'"},
        {"max-upload = lots\n", {}, "rdgld.conf:1: --max-upload takes a size"},
        {"plotter = desk=http://x\n", {}, "--plotter desk: "},
        {"plotter = desk=rdgl:/dev/ttyS0?baud=fast\n",
         {},
         "--plotter desk: the device URI's setting 'baud' cannot be used: --baud takes"},
        {"", {"--plotter", "desk"}, "rdgld: --plotter takes NAME=URI"},
        {"", {"--plotter", "a/b=rdgl:/dev/ttyS0"}, "--plotter takes NAME=URI"},
        {"", {"--plotter", "d=rdgl:/dev/ttyS0", "--plotter", "d=rdgl:/dev/ttyS1"}, "given twice"},
        {"", {"--listen"}, "rdgld: option '--listen' needs a value"},
        {"", {"--pen-change", "wall"}, "rdgld: --pen-change wall: no such plotter"},
        {"plotter = desk=rdgl:/dev/ttyS0\njob-defaults = desk:pen-width=11\n",
         {},
         "--job-defaults desk: pen-width=11: a width"},
        {"plotter = desk=rdgl:/dev/ttyS0\n", {"--job-defaults", "desk"}, "--job-defaults takes"},
        {"plotter = desk=rdgl:/dev/ttyS0\n", {"--pens", "desk:9=red"}, "'9=red' is no N=COLOUR"},
        {"plotter = desk=rdgl:/dev/ttyS0\n", {"--pens", "desk:1=notacolour"}, "no colour"},
        {"plotter = desk=rdgl:/dev/ttyS0\n", {"--pens", "desk:1=red/20"}, "no width"},
        {"", {"extra"}, "rdgld: takes no operand ('extra')"},
    };
    for (const auto& c : cases) {
        zmf::test::write_file(dir / "rdgld.conf", c.file);
        std::vector<std::string> words{"--config", (dir / "rdgld.conf").string()};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // These are views into words, which must not change from here until the settings are read.
        std::vector<std::string_view> args(words.begin(), words.end());
        StationConfig config;
        zmf::io::Status read = read_station_config(args, config);
        EXPECT_FALSE(read.ok()) << c.message;
        // Looks for the piece anywhere in the message, since what stands before and after it
        // differs from case to case.
        EXPECT_NE(read.message().find(c.message), std::string::npos)
            << c.message << ": " << read.message();
    }
    // A file that is named but cannot be read is an error; the station does not fall back on its
    // defaults.
    StationConfig missing;
    zmf::io::Status unread =
        read_station_config({"--config", (dir / "none.conf").string()}, missing);
    EXPECT_FALSE(unread.ok());
    EXPECT_NE(unread.message().find("cannot read the settings' file"), std::string::npos);
    fs::remove_all(dir);
}

TEST(StationConfig, APlottersDefaultsAndPens) {
    StationConfig config;
    // /dev/null reads as an empty file, so every setting here comes from the words. A pen is given
    // as N=COLOUR/WIDTH, and either half may be left out: 2=/0.1 sets only a width and 3=red only
    // a colour.
    zmf::io::Status read =
        read_station_config({"--config", "/dev/null", "--plotter", "desk=rdgl:/dev/ttyS0",
                             "--job-defaults", "desk:pens=21&fill=none", "--pens",
                             "desk:1=darkgreen/0.5,2=/0.1,3=red", "--pen-change", "desk"},
                            config);
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_EQ(config.plotters.size(), 1u);
    const PlotterConfig& desk = config.plotters[0];
    EXPECT_TRUE(desk.pen_changes);
    EXPECT_EQ(desk.job_defaults,
              (std::vector<std::pair<std::string, std::string>>{{"pens", "21"}, {"fill", "none"}}));
    EXPECT_EQ(desk.pens.table.pen(1).color, "darkgreen");
    EXPECT_EQ(desk.pens.table.pen(1).width_mm, 0.5);
    EXPECT_EQ(desk.pens.table.pen(2).color, "#ff0000");  // the preview's own
    EXPECT_EQ(desk.pens.table.pen(2).width_mm, 0.1);
    EXPECT_EQ(desk.pens.table.pen(3).color, "red");
    // No width was given for pen 3, so it has the default.
    EXPECT_EQ(desk.pens.table.pen(3).width_mm, 0.3);
    // The table has a colour for each pen checked above, given or not; named_colours tells which
    // were given. Pen 2 shows #ff0000 in the table but is empty here. The index is the pen's
    // number.
    EXPECT_EQ(desk.pens.named_colours[1], "darkgreen");
    EXPECT_EQ(desk.pens.named_colours[2], "");
    EXPECT_FALSE(desk.pens.named_speeds[1]);
}

// A pen's speed in the station's table reaches the estimate's table and an SVG job's work,
// which keeps which pens the table gave one; a work written without them names none.
TEST(StationConfig, APenTablesSpeedsGoWithTheJobsWork) {
    StationConfig config;
    // A third field gives the speed. In 2=red//2.5 the width between the slashes is empty, so the
    // speed must still be read from the third place.
    ASSERT_TRUE(read_station_config({"--config", "/dev/null", "--plotter", "desk=rdgl:/dev/ttyS0",
                                     "--pens", "desk:1=black/0.3/20,2=red//2.5,3=green"},
                                    config)
                    .ok());
    const PlotterConfig& desk = config.plotters[0];
    EXPECT_EQ(desk.device.settings.pens.pen(1).speed_cm_s, 20);
    EXPECT_EQ(desk.device.settings.pens.pen(2).speed_cm_s, 2.5);
    // The default speed, as 3=green gives none; named_speeds below is what tells it from a 10 that
    // was asked for.
    EXPECT_EQ(desk.device.settings.pens.pen(3).speed_cm_s, 10);
    ConversionWork work;
    work.kind = JobKind::svg;
    work.pens = desk.pens;
    // Out to JSON and back, so whatever the conversion drops shows up as a difference from the
    // plotter's own pens.
    ConversionWork back = conversion_work_of(work_json(work));
    EXPECT_EQ(back.pens.named_speeds, desk.pens.named_speeds);
    EXPECT_TRUE(back.pens.named_speeds[1]);
    EXPECT_TRUE(back.pens.named_speeds[2]);
    EXPECT_FALSE(back.pens.named_speeds[3]);
    EXPECT_EQ(back.pens.table.pen(2).speed_cm_s, 2.5);
    // Takes the field out of a complete work, so that its absence is the only difference. It must
    // read as no speed named, not as a failure.
    boost::json::object old = work_json(work);
    old["pens"].as_object().erase("named_speeds");
    EXPECT_FALSE(conversion_work_of(old).pens.named_speeds[1]);
}

// Each option is in the manual page and the completion, and each setting a file may hold is
// in the installed settings' file, commented; and no other is.
TEST(StationConfig, EachOptionIsInTheManualTheCompletionAndTheSettingsFile) {
    std::set<std::string> table = zmf::test::table_options(station_option_table());
    EXPECT_EQ(zmf::test::manual_options(fs::path(ZMF_MANUAL_DIR) / "rdgld.8"), table);
    EXPECT_EQ(zmf::test::completed_options(fs::path(ZMF_COMPLETION_DIR) / "rdgld"), table);
    std::set<std::string> settings;
    for (const auto& option : station_option_table()) {
        // Leaves out the options that take no value and --config, which names the file itself.
        // What remains loses its leading "--", since a file writes max-upload and not
        // --max-upload.
        if (!option.value_name.empty() && option.name != "--config") {
            settings.insert(std::string(option.name.substr(2)));
        }
    }
    std::set<std::string> in_file;
    std::string text = zmf::test::read_file(fs::path(ZMF_STATION_DIR) / "rdgld.conf");
    // A setting counts only as a commented line of the form "# name = ", with the name in small
    // letters and hyphens. Comments in prose do not match, nor would a setting on the very first
    // line, as a newline must come before it.
    std::regex setting(R"(\n# ([a-z-]+) = )");
    for (std::sregex_iterator i(text.begin(), text.end(), setting), end; i != end; ++i) {
        in_file.insert((*i)[1].str());
    }
    EXPECT_EQ(in_file, settings);
    // The file as installed (every line a comment) reads as no setting at all.
    StationConfig config;
    // The name passed with the text stands for the file, whose contents are already in memory.
    zmf::io::Status read = read_config_text(text, "rdgld.conf", config);
    EXPECT_TRUE(read.ok()) << read.message();
}

TEST(StationConfig, TheStateFolderFollowsTheEnvironment) {
    // What is expected without STATE_DIRECTORY depends on the user, so root is checked here and
    // other users at the end.
    if (geteuid() == 0) {
        unsetenv("STATE_DIRECTORY");
        EXPECT_EQ(default_state_dir(), "/var/lib/rdgld");
    }
    // systemd sets this variable, with colons between several folders; the first one is taken, for
    // root and for others alike.
    setenv("STATE_DIRECTORY", "/var/lib/rdgld:/var/lib/other", 1);
    EXPECT_EQ(default_state_dir(), "/var/lib/rdgld");
    // Must go before the checks below, as it would win over both variables they set.
    unsetenv("STATE_DIRECTORY");
    if (geteuid() != 0) {
        setenv("XDG_STATE_HOME", "/home/u/.state", 1);
        EXPECT_EQ(default_state_dir(), "/home/u/.state/rdgld");
        // With this one gone, the folder is worked out from HOME instead.
        unsetenv("XDG_STATE_HOME");
        setenv("HOME", "/home/u", 1);
        EXPECT_EQ(default_state_dir(), "/home/u/.local/state/rdgld");
    }
}

}  // namespace
}  // namespace zmf::station
