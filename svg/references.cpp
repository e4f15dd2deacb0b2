// The references found with expat, each resolved against the document's folder.
#include "svg/references.hpp"

#include <expat.h>

#include <filesystem>

namespace rdgl::svg {

namespace {

namespace fs = std::filesystem;

struct Scan {
    std::vector<std::string> found;
    bool in_style = false;
    std::string style_text;
};

// Each url(...) of a piece of CSS, quotes taken off.
void add_urls(std::string_view css, std::vector<std::string>& found) {
    std::size_t at = 0;
    while ((at = css.find("url(", at)) != std::string_view::npos) {
        at += 4;
        std::size_t end = css.find(')', at);
        std::string_view url =
            css.substr(at, end == std::string_view::npos ? css.size() - at : end - at);
        while (!url.empty() && (url.front() == ' ' || url.front() == '"' || url.front() == '\'')) {
            url.remove_prefix(1);
        }
        while (!url.empty() && (url.back() == ' ' || url.back() == '"' || url.back() == '\'')) {
            url.remove_suffix(1);
        }
        found.emplace_back(url);
    }
    std::size_t import = css.find("@import");
    if (import != std::string_view::npos) {
        std::size_t quote = css.find_first_of("\"'", import);
        if (quote != std::string_view::npos) {
            std::size_t end = css.find(css[quote], quote + 1);
            if (end != std::string_view::npos) {
                found.emplace_back(css.substr(quote + 1, end - quote - 1));
            }
        }
    }
}

void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    Scan& scan = *static_cast<Scan*>(data);
    for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
        std::string_view key(atts[i]);
        if (key == "href" || (key.size() > 5 && key.substr(key.size() - 5) == ":href")) {
            scan.found.emplace_back(atts[i + 1]);
        } else if (key == "style") {
            add_urls(atts[i + 1], scan.found);
        }
    }
    std::string_view element(name);
    scan.in_style = element == "style" || element.ends_with(":style");
}

void on_end(void* data, const XML_Char*) {
    Scan& scan = *static_cast<Scan*>(data);
    if (scan.in_style) {
        add_urls(scan.style_text, scan.found);
        scan.style_text.clear();
    }
    scan.in_style = false;
}

void on_text(void* data, const XML_Char* text, int length) {
    Scan& scan = *static_cast<Scan*>(data);
    if (scan.in_style && scan.style_text.size() < (1u << 20)) {
        scan.style_text.append(text, static_cast<std::size_t>(length));
    }
}

void on_instruction(void* data, const XML_Char* target, const XML_Char* text) {
    Scan& scan = *static_cast<Scan*>(data);
    std::string_view body(text);
    std::size_t at = body.find("href=");
    if (std::string_view(target) == "xml-stylesheet" && at != std::string_view::npos &&
        at + 6 < body.size()) {
        char quote = body[at + 5];
        std::size_t end = body.find(quote, at + 6);
        if (end != std::string_view::npos) {
            scan.found.emplace_back(body.substr(at + 6, end - at - 6));
        }
    }
}

// Whether librsvg would follow the reference: one within the document (#...), data, or a
// file in the folder or below it.
bool followed(std::string_view reference, const fs::path& folder) {
    if (reference.empty() || reference[0] == '#' || reference.substr(0, 5) == "data:") {
        return true;
    }
    if (folder.empty()) {
        return false;
    }
    std::string_view path = reference.substr(0, reference.find('#'));
    if (path.substr(0, 7) == "file://") {
        path.remove_prefix(7);
    } else if (path.find("://") != std::string_view::npos || path.substr(0, 5) == "file:") {
        return false;
    }
    std::error_code error;
    fs::path target = fs::weakly_canonical(folder / fs::path(path), error);
    if (error) {
        return false;
    }
    auto [mismatch, rest] =
        std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    return mismatch == folder.end();
}

}  // namespace

std::vector<std::string> references_not_followed(std::string_view bytes,
                                                 const std::string& base_file) {
    Scan scan;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        return {};
    }
    XML_SetUserData(parser, &scan);
    XML_SetElementHandler(parser, &on_start, &on_end);
    XML_SetCharacterDataHandler(parser, &on_text);
    XML_SetProcessingInstructionHandler(parser, &on_instruction);
    bool read = true;
    constexpr std::size_t kPiece = 1 << 20;
    while (read) {
        std::size_t n = std::min(bytes.size(), kPiece);
        read = XML_Parse(parser, bytes.data(), static_cast<int>(n), n == bytes.size()) !=
                   XML_STATUS_ERROR &&
               n < bytes.size();
        bytes.remove_prefix(n);
    }
    XML_ParserFree(parser);
    std::error_code error;
    fs::path folder =
        base_file.empty()
            ? fs::path()
            : fs::weakly_canonical(fs::absolute(base_file, error), error).parent_path();
    std::vector<std::string> refused;
    for (const std::string& reference : scan.found) {
        if (!followed(reference, folder)) {
            refused.push_back(reference);
        }
    }
    return refused;
}

}  // namespace rdgl::svg
