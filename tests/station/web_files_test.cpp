// The page's files and language: only plain names of the page's folder are served, each with
// its type, and the page opens in the language the browser likes more.
#include "station/web_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zmf::station {
namespace {

TEST(WebFiles, OnlyPlainNamesOfThePagesFolderAreServed) {
    struct Case {
        const char* path;
        const char* file;  // nullptr: refused
        const char* type;
    };
    // Refusals differ in kind: steps out of the folder, plain or percent-encoded, a leading dot, a
    // subfolder, a name whose last ending has no type, a doubled slash, a path with no name, and a
    // backslash.
    const Case cases[] = {
        {"/", "/web/index.html", "text/html; charset=utf-8"},
        {"/app.mjs", "/web/app.mjs", "text/javascript; charset=utf-8"},
        {"/style.css", "/web/style.css", "text/css; charset=utf-8"},
        {"/favicon.svg", "/web/favicon.svg", "image/svg+xml"},
        {"/../etc/passwd", nullptr, nullptr},
        {"/%2e%2e/station.db", nullptr, nullptr},
        {"/.hidden.html", nullptr, nullptr},
        {"/spool/1/stream.rd", nullptr, nullptr},
        {"/station.db", nullptr, nullptr},
        {"/index.html.bak", nullptr, nullptr},
        {"//etc/passwd.html", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"/a\\b.html", nullptr, nullptr},
    };
    // A refused row stops at its check, since there is no file to look into.
    for (const Case& c : cases) {
        std::optional<WebFile> file = web_file("/web", c.path);
        if (c.file == nullptr) {
            EXPECT_FALSE(file.has_value()) << c.path;
            continue;
        }
        // ASSERT, not EXPECT: the lines below read through the optional, which must hold a value
        // by then.
        ASSERT_TRUE(file.has_value()) << c.path;
        EXPECT_EQ(file->path, c.file);
        EXPECT_EQ(file->content_type, c.type);
    }
}

TEST(WebFiles, ThePageOpensInTheLanguageTheBrowserLikesMore) {
    struct Case {
        const char* accept_language;
        const char* language;
    };
    // English is the fallback. A language without q counts as 1, so "ja, en" is a tie that the
    // first one wins; q=0 and a q that is no number both rule Japanese out. The tag is matched
    // whole and in either case: "JA-jp" is Japanese, "jav" is not.
    const Case cases[] = {
        {"", "en"},
        {"ja", "ja"},
        {"ja-JP,ja;q=0.9,en-US;q=0.8,en;q=0.7", "ja"},
        {"en-US,en;q=0.9,ja;q=0.8", "en"},
        {"en;q=0.5, ja;q=0.8", "ja"},
        {"ja, en", "ja"},
        {"en, ja", "en"},
        {"fr-FR, ja;q=0.3", "ja"},
        {"ja;q=0", "en"},
        {"JA-jp", "ja"},
        {"jav, en", "en"},
        {"ja;q=abc", "en"},
        {"de, fr", "en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_language(c.accept_language), c.language) << "'" << c.accept_language << "'";
    }
}

TEST(WebFiles, ThePagesLanguageIsSetOnItsRootElement) {
    // The body carries a lang of its own, which must stay "en" when the root's changes.
    std::string page = "<!doctype html>\n<html lang=\"en\">\n<body lang=\"en\"></body></html>";
    EXPECT_EQ(with_language(page, "ja"),
              "<!doctype html>\n<html lang=\"ja\">\n<body lang=\"en\"></body></html>");
    EXPECT_EQ(with_language(page, "en"), page);
}

}  // namespace
}  // namespace zmf::station
