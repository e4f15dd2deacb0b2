// The reference picture and the measure of coverage.
#include "tests/svg/reference_picture.hpp"

#include <expat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "tests/helpers/cli_support.hpp"

namespace zmf::test {

namespace {

namespace fs = std::filesystem;

// Measures how well svg2rd's drawing of a document covers the same document as rsvg-convert draws
// it. measure_document has rsvg-convert turn the document into a plainer SVG, which reference_svg
// rewrites through expat so that its strokes have one pen's width. The rewrite is rendered twice,
// once with strokes and once with fills alone, and svg2rd's stream is rendered by rdgl2svg at the
// same pixel size. coverage then compares the three pictures pixel by pixel. The handlers on_start
// and on_end share one Rewrite, whose two depth counters have to rise and fall with the elements'
// nesting.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A style attribute as its properties, in order.
std::vector<std::pair<std::string, std::string>> properties(std::string_view style) {
    std::vector<std::pair<std::string, std::string>> list;
    while (!style.empty()) {
        std::size_t end = style.find(';');
        std::string_view item = style.substr(0, end);
        // Only the first colon divides name from value, and an item without one is dropped. A
        // property given twice stays in the list twice, so in restyled the later fill or stroke
        // wins.
        std::size_t colon = item.find(':');
        if (colon != std::string_view::npos) {
            auto trim = [](std::string_view t) {
                while (!t.empty() && t.front() == ' ') {
                    t.remove_prefix(1);
                }
                while (!t.empty() && t.back() == ' ') {
                    t.remove_suffix(1);
                }
                return std::string(t);
            };
            list.emplace_back(trim(item.substr(0, colon)), trim(item.substr(colon + 1)));
        }
        style.remove_prefix(end == std::string_view::npos ? style.size() : end + 1);
    }
    return list;
}

// In the order of SVG's matrix(): x' = v[0] x + v[2] y + v[4] and y' = v[1] x + v[3] y + v[5]. The
// default is the identity.
struct Affine {
    double v[6] = {1, 0, 0, 1, 0, 0};
};

Affine read_affine(std::string_view transform) {
    Affine m;
    if (std::sscanf(std::string(transform).c_str(), "matrix(%lf,%lf,%lf,%lf,%lf,%lf)", &m.v[0],
                    &m.v[1], &m.v[2], &m.v[3], &m.v[4], &m.v[5]) != 6) {
        // sscanf may have filled some of m before it stopped, so a fresh identity is returned
        // rather than a half-read matrix.
        return Affine{};
    }
    return m;
}

// cairo's path data (absolute M, L, C, Z: every number one of a pair) through the matrix, so
// that a stroke's width is in the picture's pixels whatever the transform.
std::string transformed_path(std::string_view d, const Affine& m) {
    std::string out;
    std::vector<double> pair;
    std::size_t at = 0;
    while (at < d.size()) {
        char c = d[at];
        if (c == ' ' || c == ',') {
            ++at;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            out += c;
            out += ' ';
            ++at;
        } else {
            char* end = nullptr;
            // strtod needs a terminated string, which a view is not; copying at most 40 characters
            // avoids copying the whole remainder for each number.
            std::string rest(d.substr(at, 40));
            double v = std::strtod(rest.c_str(), &end);
            at += static_cast<std::size_t>(end - rest.c_str());
            // Nothing here reads as a number, so at has not moved; stepping over one character
            // keeps the loop from running forever.
            if (end == rest.c_str()) {
                ++at;
                continue;
            }
            pair.push_back(v);
            // Numbers are held until both coordinates are there, since each result depends on
            // both. With matrix(2,0,0,2,5,5), "M 10 20" becomes "M 25.0000 45.0000 ".
            if (pair.size() == 2) {
                char text[64];
                std::snprintf(text, sizeof text, "%.4f %.4f ",
                              m.v[0] * pair[0] + m.v[2] * pair[1] + m.v[4],
                              m.v[1] * pair[0] + m.v[3] * pair[1] + m.v[5]);
                out += text;
                pair.clear();
            }
        }
    }
    return out;
}

// The square root of the factor by which the matrix changes areas: matrix(2,0,0,8,0,0) gives
// sqrt(16) = 4, a mean of the two directions. A matrix that flattens everything to a line gives 1,
// so lengths are not scaled to nothing.
double scale_of(const Affine& m) {
    double det = std::fabs(m.v[0] * m.v[3] - m.v[1] * m.v[2]);
    return det > 0 ? std::sqrt(det) : 1;
}

struct Rewrite {
    std::string out;
    double pen_px = 0;  // the pen's width in the subset's units (pixels at 96 to the inch)
    ReferenceParts parts = ReferenceParts::all;
    // The depth inside an element being left out, that element included; 0 while elements are
    // copied.
    int skip = 0;
    int in_definition = 0;  // inside a clip path or a mask: geometry, not paint
    // The ids of images left out so far, by which on_start recognises a use of one. The image has
    // to come before its use.
    std::set<std::string> images;
};

bool white(const std::string& paint) {
    return paint == "rgb(100%,100%,100%)" || paint == "#ffffff" || paint == "white";
}

// Builds a path's or rectangle's style anew instead of editing it: paints, fill rule and dashes
// are carried over, and anything else, such as the original stroke width or opacity, is lost.
// White paint counts as no paint.
std::string restyled(Rewrite& r, const std::map<std::string, std::string>& attributes) {
    auto found = attributes.find("style");
    std::vector<std::pair<std::string, std::string>> list =
        properties(found == attributes.end() ? "" : found->second);
    // SVG's initial values, for a style that names no fill or no stroke: filled black, not
    // stroked.
    std::string fill = "rgb(0%,0%,0%)";
    std::string stroke = "none";
    for (const auto& [key, value] : list) {
        if (key == "fill") {
            fill = value;
        } else if (key == "stroke") {
            stroke = value;
        }
    }
    if (white(fill)) {
        fill = "none";
    }
    if (white(stroke)) {
        stroke = "none";
    }
    // The path's coordinates are taken through its transform (below): its dashes, in its
    // own units, are scaled with it.
    auto transform = attributes.find("transform");
    double scale = transform == attributes.end() ? 1 : scale_of(read_affine(transform->second));
    std::string dashes;
    for (const auto& [key, value] : list) {
        if (key == "stroke-dasharray" && value != "none") {
            dashes += key + ":";
            std::string_view rest(value);
            // Each length is scaled and the separators written again: "5,2" at a scale of 2
            // becomes "10.000000,4.000000;".
            while (!rest.empty()) {
                std::size_t comma = rest.find(',');
                double length = std::strtod(std::string(rest.substr(0, comma)).c_str(), nullptr);
                dashes += std::to_string(length * scale);
                rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
                dashes += rest.empty() ? ";" : ",";
            }
        } else if (key == "stroke-dashoffset") {
            dashes += key + ":" + std::to_string(std::strtod(value.c_str(), nullptr) * scale) + ";";
        }
    }
    double width = r.pen_px;
    std::string style = "fill:" + fill + ";";
    for (const auto& [key, value] : list) {
        if (key == "fill-rule") {
            style += key + ":" + value + ";";
        }
    }
    // A fill without a stroke is also outlined in its own colour, because svg2rd draws the outline
    // of such a shape besides its hatching.
    bool outline = stroke == "none" && fill != "none";
    if (r.parts == ReferenceParts::fills) {
        style += "stroke:none;";
    } else if (stroke != "none") {
        style += "stroke:" + stroke + ";" + dashes;
    } else if (outline) {
        style += "stroke:" + fill + ";";
    } else {
        style += "stroke:none;";
    }
    // The pen has one width whatever the document asked for. Crisp edges matter because coverage
    // counts a pixel of even the faintest alpha as ink, so soft edges would widen the lines.
    style += "stroke-width:" + std::to_string(width) +
             ";stroke-linecap:round;stroke-linejoin:round;fill-opacity:1;stroke-opacity:1;"
             "shape-rendering:crispEdges;";
    return style;
}

void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    Rewrite& r = *static_cast<Rewrite*>(data);
    std::string element(name);
    std::map<std::string, std::string> attributes;
    std::vector<std::string> order;
    // expat gives names and values by turns, ended by a null. The map serves lookups, while order
    // keeps the attributes in their original sequence for the output.
    for (int i = 0; atts[i] != nullptr; i += 2) {
        attributes[atts[i]] = atts[i + 1];
        order.emplace_back(atts[i]);
    }
    // Children of a left-out element are only counted, so that on_end can tell which end tag
    // closes it: an image with one child takes skip through 1, 2, 1, 0.
    if (r.skip > 0) {
        ++r.skip;
        return;
    }
    // Pictures are left out by design, and so are uses of them.
    std::string href = attributes.count("xlink:href") ? attributes["xlink:href"] : "";
    if (element == "image") {
        if (attributes.count("id")) {
            r.images.insert(attributes["id"]);
        }
        r.skip = 1;
        return;
    }
    // The reference is "#" and an id, so the first character is dropped before the lookup.
    if (element == "use" && href.size() > 1 && r.images.count(href.substr(1))) {
        r.skip = 1;
        return;
    }
    if (element == "clipPath" || element == "mask") {
        ++r.in_definition;
    }
    r.out += "<" + element;
    // Shapes inside a clip path or mask keep their own style: a pen's outline or a removed white
    // fill there would change the geometry.
    bool drawn = (element == "path" || element == "rect") && r.in_definition == 0;
    bool flattened = element == "path" && attributes.count("transform") > 0;
    for (const std::string& key : order) {
        // Masks, opacity and filters go, so that paint shows at full strength; a clip-path
        // attribute stays. A path's transform goes because its coordinates have already been taken
        // through it, and keeping it would apply it twice.
        if (key == "mask" || key == "opacity" || key == "filter" || (drawn && key == "style") ||
            (flattened && key == "transform")) {
            continue;
        }
        std::string value = attributes[key];
        if (flattened && key == "d") {
            value = transformed_path(value, read_affine(attributes["transform"]));
        }
        // expat has already resolved the entities in the value, so they have to be escaped again
        // to keep the output well formed.
        r.out += " " + key + "=\"" + escaped(value) + "\"";
    }
    if (drawn) {
        r.out += " style=\"" + escaped(restyled(r, attributes)) + "\"";
    }
    r.out += ">";
}

void on_end(void* data, const XML_Char* name) {
    Rewrite& r = *static_cast<Rewrite*>(data);
    // This end tag belongs to a left-out element or something inside it, whose start was not
    // written either.
    if (r.skip > 0) {
        --r.skip;
        return;
    }
    std::string element(name);
    if (element == "clipPath" || element == "mask") {
        --r.in_definition;
    }
    r.out += "</" + element + ">";
}

// The subset's own size in pixels, from its root's width and height.
bool subset_size(const std::string& subset, double& width, double& height) {
    // The first match in the text is taken, so this relies on the root carrying both attributes
    // ahead of any other element.
    std::size_t w = subset.find("width=\"");
    std::size_t h = subset.find("height=\"");
    return w != std::string::npos && h != std::string::npos &&
           std::sscanf(subset.c_str() + w, "width=\"%lf\"", &width) == 1 &&
           std::sscanf(subset.c_str() + h, "height=\"%lf\"", &height) == 1;
}

// Ink is judged by alpha alone, whatever the colour. A point outside the picture has none, which
// lets coverage search around pixels at the border without checks of its own.
bool inked(const Image& image, int x, int y, int threshold) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
        return false;
    }
    return image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3] >= threshold;
}

}  // namespace

std::string reference_svg(const std::string& subset, double pen_width_mm, ReferenceParts parts) {
    Rewrite r;
    // Millimetres to pixels at 96 to the inch: 0.3 mm is about 1.134 pixels.
    r.pen_px = pen_width_mm / 25.4 * 96;
    r.parts = parts;
    r.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &r);
    // Only element handlers are set, so text and comments between the tags do not reach the
    // output.
    XML_SetElementHandler(parser, on_start, on_end);
    bool good =
        XML_Parse(parser, subset.data(), static_cast<int>(subset.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    // An empty string means that the subset was not well-formed XML; a partial rewrite is never
    // returned.
    return good ? r.out : "";
}

Coverage coverage(const Image& preview, const Image& reference, const Image& fills,
                  double spacing_px) {
    Coverage c;
    int reach = static_cast<int>(std::ceil(spacing_px));
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            bool ours = inked(preview, x, y, 1);
            bool theirs = inked(reference, x, y, 1);
            c.reference += theirs;
            c.drawn += ours;
            c.either += ours || theirs;
            bool covered = ours && theirs;
            // Hatching leaves gaps between its lines, so a filled pixel also counts as covered
            // when the preview has ink within one spacing of it. A stroke outside the fills gets
            // no such leeway and has to be met at the very pixel.
            if (!covered && theirs && inked(fills, x, y, 1)) {
                for (int dy = -reach; dy <= reach && !covered; ++dy) {
                    for (int dx = -reach; dx <= reach && !covered; ++dx) {
                        // The loops run over a square, and this trims it to a disc: at a spacing
                        // of 3 pixels, an offset of (2, 2) counts, since 8 <= 9, but (3, 1) does
                        // not.
                        covered = dx * dx + dy * dy <= spacing_px * spacing_px &&
                                  inked(preview, x + dx, y + dy, 1);
                    }
                }
            }
            c.covered += covered;
        }
    }
    return c;
}

// Runs the steps in order and stops at the first failure, with why saying which one it was and the
// coverage left as it was initialised. The intermediate files stay in dir.
Measured measure_document(const fs::path& document, const fs::path& dir, int dpi) {
    Measured m;
    fs::path subset = dir / "subset.svg";
    Outcome drawn = run_program("/usr/bin/rsvg-convert", dir,
                                {"-f", "svg", "-o", subset.string(), document.string()}, "");
    if (drawn.status != 0) {
        m.why = "rsvg-convert cannot draw it: " + drawn.err;
        return m;
    }
    std::string text = read_file(subset);
    double width_px = 0, height_px = 0;
    if (!subset_size(text, width_px, height_px)) {
        m.why = "the subset has no size";
        return m;
    }
    double width_mm = width_px * 25.4 / 96;
    double height_mm = height_px * 25.4 / 96;
    const double pen_mm = 0.3;
    // The pixel size is fixed once here and asked of both reference pictures; the preview has to
    // come out at the same size. A width of 297 mm at 254 dpi gives 2970.
    int w = static_cast<int>(std::lround(width_mm / 25.4 * dpi));
    int h = static_cast<int>(std::lround(height_mm / 25.4 * dpi));
    Image pictures[2];
    for (ReferenceParts parts : {ReferenceParts::all, ReferenceParts::fills}) {
        bool all = parts == ReferenceParts::all;
        fs::path svg = dir / (all ? "reference.svg" : "fills.svg");
        fs::path png = dir / (all ? "reference.png" : "fills.png");
        write_file(svg, reference_svg(text, pen_mm, parts));
        Outcome rendered = run_program(
            "/usr/bin/rsvg-convert", dir,
            {"-w", std::to_string(w), "-h", std::to_string(h), "-o", png.string(), svg.string()},
            "");
        pictures[all ? 0 : 1] = read_png(png);
        if (rendered.status != 0 || pictures[all ? 0 : 1].width != w) {
            m.why = "rsvg-convert cannot draw the reference: " + rendered.err;
            return m;
        }
    }
    char page[64];
    // The page is the drawing's own size, so that the stream and the reference share one frame and
    // their pixels can be compared at equal positions.
    std::snprintf(page, sizeof page, "%.6fx%.6f", width_mm, height_mm);
    m.stream = dir / "drawing.rd";
    Outcome converted =
        run_program(SVG2RD_BINARY, dir, {"--page", page, document.string(), m.stream.string()}, "");
    if (converted.status != 0) {
        m.why = "svg2rd failed: " + converted.err;
        return m;
    }
    fs::path preview = dir / "preview.png";
    Outcome previewed =
        run_program(RDGL2SVG_BINARY, dir,
                    {"--antialias", "none", "--transparent", "--dpi", std::to_string(dpi),
                     "--width", "0.3", "--page", page, m.stream.string(), preview.string()},
                    "");
    Image ours = read_png(preview);
    // coverage compares equal coordinates without any scaling, so a preview even one pixel larger
    // or smaller is refused.
    if (previewed.status != 0 || ours.width != w || ours.height != h) {
        m.why = "rdgl2svg failed or drew another size: " + previewed.err;
        return m;
    }
    // The leeway inside fills is one pen width in pixels: 0.3 mm at 254 dpi is 3.
    m.coverage = coverage(ours, pictures[0], pictures[1], pen_mm / 25.4 * dpi);
    return m;
}

}  // namespace zmf::test
