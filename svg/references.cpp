// The references found with expat, each resolved against the document's folder.
#include "svg/references.hpp"

#include <expat.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace zmf::svg {

namespace {

namespace fs = std::filesystem;

// An element as the count of what is drawn needs it.
struct Element {
    // The index of the enclosing element in Scan::elements, or -1 for the document's root.
    int parent = -1;
    std::string target;  // a <use>'s "#id", without the #
};

// What the expat callbacks share, passed to them as user data. Elements are kept in document order
// and named by index; open is the stack of those whose end tag has not come yet, and ids leads
// from an id to its element.
struct Scan {
    std::vector<std::string> found;
    bool in_style = false;
    std::string style_text;
    std::vector<Element> elements;
    std::vector<int> open;
    std::unordered_map<std::string, int> ids;
};

// Each url(...) of a piece of CSS, quotes taken off.
void add_urls(std::string_view css, std::vector<std::string>& found) {
    std::size_t at = 0;
    while ((at = css.find("url(", at)) != std::string_view::npos) {
        // Moves past "url(" so that the next search cannot find the same one again.
        at += 4;
        std::size_t end = css.find(')', at);
        // Where the closing bracket is missing, the rest of the text is taken.
        std::string_view url =
            css.substr(at, end == std::string_view::npos ? css.size() - at : end - at);
        // Blanks and quotes are peeled off both ends in whatever order they come: url( "a.png" )
        // gives a.png.
        while (!url.empty() && (url.front() == ' ' || url.front() == '"' || url.front() == '\'')) {
            url.remove_prefix(1);
        }
        while (!url.empty() && (url.back() == ' ' || url.back() == '"' || url.back() == '\'')) {
            url.remove_suffix(1);
        }
        found.emplace_back(url);
    }
    // An import may name its file by a quoted string without url(), which the loop above does not
    // see: @import "a.css" gives a.css.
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
    std::string_view element(name);
    // The parser is made without namespace handling, so names arrive with their prefix, as in
    // "svg:use".
    bool use = element == "use" || element.ends_with(":use");
    int index = static_cast<int>(scan.elements.size());
    // The parent is the top of the open stack, so it must be read before this element is pushed
    // there.
    scan.elements.push_back({scan.open.empty() ? -1 : scan.open.back(), {}});
    scan.open.push_back(index);
    for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
        std::string_view key(atts[i]);
        // Matches href under any prefix, such as xlink:href.
        if (key == "href" || (key.size() > 5 && key.substr(key.size() - 5) == ":href")) {
            scan.found.emplace_back(atts[i + 1]);
            if (use && atts[i + 1][0] == '#') {
                scan.elements[static_cast<std::size_t>(index)].target = atts[i + 1] + 1;
            }
        } else if (key == "style") {
            add_urls(atts[i + 1], scan.found);
        } else if (key == "id") {
            // emplace leaves an existing entry alone, so the first element with a repeated id
            // keeps it.
            scan.ids.emplace(atts[i + 1], index);
        }
    }
    scan.in_style = element == "style" || element.ends_with(":style");
}

void on_end(void* data, const XML_Char*) {
    Scan& scan = *static_cast<Scan*>(data);
    if (!scan.open.empty()) {
        scan.open.pop_back();
    }
    // The style text is searched only here, at the end tag, when all its pieces have been joined.
    if (scan.in_style) {
        add_urls(scan.style_text, scan.found);
        scan.style_text.clear();
    }
    scan.in_style = false;
}

void on_text(void* data, const XML_Char* text, int length) {
    Scan& scan = *static_cast<Scan*>(data);
    // expat may hand over one run of text in several calls, and a url() may be split between them,
    // so the pieces are gathered. Once 1 MiB is held, no more is added.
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
        // For href="a.css" at position 0, the quote is at 5 and the name runs from 6 up to the
        // closing quote at 11, five characters.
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
    // The folder is empty for a document without a base file, so no reference to a file counts as
    // followed there.
    if (folder.empty()) {
        return false;
    }
    // The fragment is no part of the file's name: "b.svg#x" is checked as b.svg.
    std::string_view path = reference.substr(0, reference.find('#'));
    if (path.substr(0, 7) == "file://") {
        path.remove_prefix(7);
    } else if (path.find("://") != std::string_view::npos || path.substr(0, 5) == "file:") {
        return false;
    }
    std::error_code error;
    // An absolute path replaces the folder in the join, and a relative one is added to it. Links
    // and ".." are resolved before the comparison, and the file need not exist.
    fs::path target = fs::weakly_canonical(folder / fs::path(path), error);
    if (error) {
        return false;
    }
    // Compares whole path components, so /a/bc is not taken to lie in /a/b. The target is inside
    // when the folder's components run out first.
    auto [mismatch, rest] =
        std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    return mismatch == folder.end();
}

// How many elements the document draws, each <use> with what it draws, counted without
// recursion (a chain of uses may be long) and held at most: an element's count is itself, its
// children's and its use's target's.
long drawn_elements(const Scan& scan, long most) {
    const std::size_t n = scan.elements.size();
    // For each element, the elements whose counts go into its own. A group of two paths counts 3,
    // and a use of it 4; a root holding that group and two such uses counts 1 + 3 + 4 + 4 = 12.
    std::vector<std::vector<int>> needs(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Element& e = scan.elements[i];
        if (e.parent >= 0) {
            needs[static_cast<std::size_t>(e.parent)].push_back(static_cast<int>(i));
        }
        if (!e.target.empty()) {
            // The ids are complete by now, so a use may refer to an element further on. An id that
            // is not found adds nothing.
            auto found = scan.ids.find(e.target);
            if (found != scan.ids.end()) {
                needs[i].push_back(found->second);
            }
        }
    }
    // fresh is not yet reached, counting is on the stack with its needs unfinished, and counted
    // has its final count.
    enum : char { fresh, counting, counted };
    std::vector<char> mark(n, fresh);
    std::vector<long> count(n, 0);
    for (std::size_t root = 0; root < n; ++root) {
        if (scan.elements[root].parent >= 0 || mark[root] != fresh) {
            continue;
        }
        // Each entry is an element and the position of its next need, which does the work of a
        // recursive call's frame.
        std::vector<std::pair<int, std::size_t>> stack{{static_cast<int>(root), 0}};
        mark[root] = counting;
        while (!stack.empty()) {
            // These are references into the stack, which emplace_back below may move; they must
            // not be used after it.
            auto& [at, next] = stack.back();
            std::size_t i = static_cast<std::size_t>(at);
            if (next < needs[i].size()) {
                std::size_t need = static_cast<std::size_t>(needs[i][next++]);
                if (mark[need] == fresh) {
                    mark[need] = counting;
                    stack.emplace_back(static_cast<int>(need), 0);
                } else if (mark[need] == counting) {
                    count[i] = most;  // a ring of uses
                }
                continue;
            }
            long sum = 1;
            for (int need : needs[i]) {
                // Held to the bound after each addition, so uses of uses that double at every
                // level do not grow past it.
                sum = std::min(most, sum + count[static_cast<std::size_t>(need)]);
            }
            // Keeps the bound set above for a ring, which the plain sum would otherwise replace.
            count[i] = std::max(count[i], sum);
            mark[i] = counted;
            stack.pop_back();
        }
    }
    long total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (scan.elements[i].parent < 0) {
            total = std::min(most, total + count[i]);
        }
    }
    return total;
}

}  // namespace

DocumentScan scan_document(std::string_view bytes, const std::string& base_file, long most) {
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
    // XML_Parse takes its length as an int, so the document goes in by pieces of 1 MiB. The piece
    // that takes all that remains is marked as the last; an empty document still makes one call.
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
    // Made canonical like the targets in followed, since the two are compared component by
    // component.
    fs::path folder =
        base_file.empty()
            ? fs::path()
            : fs::weakly_canonical(fs::absolute(base_file, error), error).parent_path();
    DocumentScan result;
    for (const std::string& reference : scan.found) {
        if (!followed(reference, folder)) {
            result.references_not_followed.push_back(reference);
        }
    }
    result.drawn_elements = drawn_elements(scan, most);
    return result;
}

}  // namespace zmf::svg
