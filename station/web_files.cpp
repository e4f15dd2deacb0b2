// The web page's files and its language.
#include "station/web_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>

namespace zmf::station {

namespace {

// Turns a request path into a file of the page's folder and an Accept-Language header into the
// page's language. Neither step opens a page file, so a path that passes may still name nothing. A
// name is checked first for its characters, then against the table of extensions, which decides
// both whether it is served and its content type. The header is cut into ranges, and the best
// weight for each of the two languages is compared. No changing state is shared.
constexpr std::string_view kRootElement = "<html lang=\"en\"";

struct Type {
    std::string_view extension;
    std::string_view content_type;
};

constexpr std::array kTypes{
    Type{".html", "text/html; charset=utf-8"},
    Type{".css", "text/css; charset=utf-8"},
    Type{".mjs", "text/javascript; charset=utf-8"},
    Type{".svg", "image/svg+xml"},
    Type{".wav", "audio/wav"},
};

// With no slash and no leading dot allowed, the name stays a single entry of the folder: "../x"
// and ".x" both fail, as does "a.css?v=1" for its question mark.
bool plain_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.';
    });
}

// The weight of one language range ("ja;q=0.8"): its q, 1 where none is given.
double weight_of(std::string_view range) {
    std::size_t q = range.find(";q=");
    if (q == std::string_view::npos) {
        return 1;
    }
    std::string_view text = range.substr(q + 3);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A q that does not parse counts as 0, as if the language were refused; one out of range is
    // held to 0 to 1.
    return error == std::errc{} ? std::clamp(value, 0.0, 1.0) : 0;
}

// The language must be given in lower case, since just the tag's letters are lowered.
bool names_language(std::string_view range, std::string_view language) {
    std::string_view tag = range.substr(0, range.find(';'));
    while (!tag.empty() && tag.front() == ' ') {
        tag.remove_prefix(1);
    }
    while (!tag.empty() && tag.back() == ' ') {
        tag.remove_suffix(1);
    }
    if (tag.size() < language.size() ||
        !std::equal(language.begin(), language.end(), tag.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return false;
    }
    // The match must end at the tag's end or at a hyphen: "ja-JP" names "ja", "jav" does not.
    return tag.size() == language.size() || tag[language.size()] == '-';
}

}  // namespace

std::string web_folder() {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string build_folder = RDGLD_BUILD_DIR;
    // The added slash keeps a sibling folder from matching: "/src/build2/rdgld" does not begin
    // with "/src/build/".
    if (!ec && program.string().rfind(build_folder + "/", 0) == 0) {
        return RDGLD_SOURCE_WEB_DIR;
    }
    // Installed: PREFIX/sbin/rdgld beside PREFIX/share/rdgld, wherever PREFIX is.
    std::filesystem::path prefix =
        ec ? std::filesystem::path("/usr") : program.parent_path().parent_path();
    // An absolute RDGLD_DATA_DIR would replace the prefix here, as the path operator does.
    return (prefix / RDGLD_DATA_DIR / "rdgld").string();
}

std::optional<WebFile> web_file(const std::string& folder, std::string_view request_path) {
    if (request_path.empty() || request_path.front() != '/') {
        return std::nullopt;
    }
    std::string_view name = request_path == "/" ? "index.html" : request_path.substr(1);
    if (!plain_name(name)) {
        return std::nullopt;
    }
    for (const Type& type : kTypes) {
        if (name.size() > type.extension.size() &&
            name.substr(name.size() - type.extension.size()) == type.extension) {
            // The content type is a view of a string literal in the table, so it outlives the
            // returned value.
            return WebFile{folder + "/" + std::string(name), type.content_type};
        }
    }
    return std::nullopt;
}

std::string_view page_language(std::string_view accept_language) {
    // Each language's weight and where it was first named: of equal weights, the first named
    // is the one liked more.
    struct Liking {
        double weight = 0;
        int place = 1 << 30;
    };
    Liking japanese;
    Liking english;
    int place = 0;
    while (!accept_language.empty()) {
        std::size_t comma = accept_language.find(',');
        std::string_view range = accept_language.substr(0, comma);
        accept_language.remove_prefix(comma == std::string_view::npos ? accept_language.size()
                                                                      : comma + 1);
        Liking* liking = names_language(range, "ja")   ? &japanese
                         : names_language(range, "en") ? &english
                                                       : nullptr;
        double weight = weight_of(range);
        // The strict comparison keeps the earlier place among equal weights, and a range with q=0
        // leaves no trace.
        if (liking != nullptr && weight > liking->weight) {
            *liking = {weight, place};
        }
        ++place;
    }
    // For "ja,en" both weigh 1 and place 0 beats 1, so Japanese wins. An empty header leaves both
    // at weight 0 and the same place, which gives "en".
    bool japanese_first = japanese.weight > english.weight ||
                          (japanese.weight == english.weight && japanese.place < english.place);
    return japanese.weight > 0 && japanese_first ? "ja" : "en";
}

std::string with_language(std::string page, std::string_view language) {
    // The text must match exactly; a page written otherwise comes back unchanged.
    std::size_t at = page.find(kRootElement);
    if (at != std::string::npos && language != "en") {
        page.replace(at, kRootElement.size(), "<html lang=\"" + std::string(language) + "\"");
    }
    return page;
}

}  // namespace zmf::station
