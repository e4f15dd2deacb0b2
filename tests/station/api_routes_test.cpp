// The API's table of routes: which route a request finds, what a request that finds none is
// told, and that the manual page lists every route and no other.
#include "station/api_routes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tests/helpers/cli_support.hpp"

namespace zmf::station {
namespace {

// Cuts request paths into parts, looks them up in the route table, and holds that table against
// the manual page. The first two tests go from a path to a route or to the 404 answer; the last
// goes the other way, from each route's pattern to the paths it stands for. The parts are views
// into the caller's text, which must outlive them. An empty path has no parts and a slash at the
// end adds none, but two slashes in a row give an empty part between them.
std::vector<std::string_view> parts_of(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        // Without a slash left the whole rest is dropped: npos + 1 would wrap round to 0, remove
        // nothing and keep the loop going for ever.
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return parts;
}

TEST(ApiRoutes, EachRequestFindsItsRoute) {
    struct Case {
        const char* method;
        const char* path;  // after /api/
        // Where this is false, the two fields after it are not compared.
        bool found;
        BodyUse body;
        bool needs_session;
    };
    const Case cases[] = {
        {"POST", "login", true, BodyUse::small, false},
        {"POST", "logout", true, BodyUse::none, false},
        {"GET", "login", false, BodyUse::none, true},
        {"POST", "jobs", true, BodyUse::upload, true},
        {"GET", "jobs", true, BodyUse::none, true},
        {"GET", "events", true, BodyUse::events, true},
        {"GET", "jobs/12", true, BodyUse::none, true},
        {"DELETE", "jobs/12", true, BodyUse::none, true},
        {"GET", "jobs/12/picture.png", true, BodyUse::none, true},
        {"GET", "jobs/12/upload", false, BodyUse::none, true},
        {"GET", "jobs/12/journal", false, BodyUse::none, true},
        {"POST", "jobs/12/plot", true, BodyUse::none, true},
        {"POST", "jobs/-1/plot", false, BodyUse::none, true},
        {"POST", "jobs/12/explode", false, BodyUse::none, true},
        {"POST", "plotters/desk/probe", true, BodyUse::none, true},
        {"GET", "plotters/desk/probe", false, BodyUse::none, true},
        {"PUT", "jobs", false, BodyUse::none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Route* route = find_route(c.method, parts_of(c.path));
        // A wrong result ends the test here. Where no route is both expected and found, the
        // pointer is null and there is nothing more to compare.
        ASSERT_EQ(route != nullptr, c.found);
        if (route != nullptr) {
            EXPECT_EQ(route->body, c.body);
            EXPECT_EQ(route->needs_session, c.needs_session);
        }
    }
}

TEST(ApiRoutes, ARequestWithoutARouteIsToldWhatIsNotThere) {
    struct Case {
        const char* method;
        const char* path;
        const char* body;
    };
    // The first part that fits nothing is the one named: "abc" is no job number, even with a valid
    // action after it, while 7 is one, so there "explode" is blamed. Anything else is answered
    // with the whole method and path.
    const Case cases[] = {
        {"GET", "/api/jobs/abc", R"({"error":"no job 'abc'"})"},
        {"POST", "/api/jobs/abc/plot", R"({"error":"no job 'abc'"})"},
        {"POST", "/api/jobs/7/explode", R"({"error":"no action 'explode'"})"},
        {"GET", "/api/jobs/7/journal", R"({"error":"no such request: GET /api/jobs/7/journal"})"},
        {"HEAD", "/api/nothing", R"({"error":"no such request: HEAD /api/nothing"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Drops the five characters of "/api/", since routes are matched on what follows.
        std::vector<std::string_view> parts = parts_of(std::string_view(c.path).substr(5));
        Response answer = no_route(c.method, c.path, parts);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body, c.body);
    }
}

// The requests that the manual page names, as "METHOD /api/PATH" with ID and NAME for the
// parts that vary, against the table's.
TEST(ApiRoutes, TheManualPageListsEveryRoute) {
    std::set<std::string> table;
    for (const Route& route : api_routes()) {
        // Grows every path that a pattern stands for, one part at a time. A pattern of jobs, :id
        // and :file goes from /api to /api/jobs, then /api/jobs/ID, then five paths, one for each
        // file name.
        std::vector<std::string> paths{"/api"};
        for (std::string_view part : route.pattern) {
            std::vector<std::string> longer;
            // A fixed part stands for itself. A new kind of variable part needs its own branch
            // below, or its colon stays in the path, where the expression for the manual page
            // cannot match it.
            std::vector<std::string_view> names{part};
            if (part == ":id") {
                names = {"ID"};
            } else if (part == ":name") {
                names = {"NAME"};
            } else if (part == ":file") {
                names = {"preview.svg", "stream.rd", "written.rd", "picture.pdf", "picture.png"};
            }
            for (const std::string& path : paths) {
                for (std::string_view name : names) {
                    longer.push_back(path + "/" + std::string(name));
                }
            }
            paths = longer;
        }
        for (const std::string& path : paths) {
            table.insert(std::string(route.method) + " " + path);
        }
    }
    std::string manual = zmf::test::read_file(std::filesystem::path(ZMF_MANUAL_DIR) / "rdgld.8");
    std::set<std::string> listed;
    // (A page writes a hyphen as "\-".)
    std::regex request(R"((GET|POST|DELETE|PUT) (/api/(?:[A-Za-z./-]|\\-)+))");
    for (auto it = std::sregex_iterator(manual.begin(), manual.end(), request);
         it != std::sregex_iterator(); ++it) {
        std::string path = (*it)[2].str();
        // Takes the backslash out of each written hyphen, so that a\-b compares equal to a-b.
        std::erase(path, '\\');
        listed.insert((*it)[1].str() + " " + path);
    }
    // Equal sets mean that nothing is absent on either side; a request that the page names twice
    // counts once.
    EXPECT_EQ(listed, table);
}

}  // namespace
}  // namespace zmf::station
