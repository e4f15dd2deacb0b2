// The reader of cairo's SVG: expat's events, the definitions kept as a small tree until a
// <use> or a reference draws them, and the drawing's paths given to the sink with their
// styles, transforms and clip paths resolved.
#include "svg/subset_reader.hpp"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "preview/colour_names.hpp"

namespace zmf::svg {

// The reader's own helpers (not in an anonymous namespace: the reader's state holds them).
namespace subset {

using Attribute = std::pair<std::string_view, std::string_view>;
using Attributes = std::vector<Attribute>;

// Turns the XML events that feed() gets from expat into shapes with everything resolved. Elements
// inside <defs> are copied into nodes and ids; the others go at once to start() and end(), which
// push and pop frames holding the inherited style, the transform to plotter units and the clip
// count. A <use> replays stored nodes through the same start() and end(), so both ways draw alike.
// References see only the definitions read before them, and nodes must not grow while a definition
// is being drawn, because pointers and views into it are held. The first failure stays and ends
// the reading.
std::string_view attribute(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole text must be a finite number: "12px" and "inf" give false. An empty text leaves value
// as it was, so callers that ignore the result keep their default for a missing attribute; "12px"
// has already stored 12 by then.
bool read_number(std::string_view text, double& value) {
    text = trimmed(text);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && std::isfinite(value);
}

// "matrix(a,b,c,d,e,f)", the one transform cairo writes; nothing for any other text.
std::optional<Matrix> read_matrix(std::string_view text) {
    text = trimmed(text);
    if (text.substr(0, 7) != "matrix(" || text.back() != ')') {
        return std::nullopt;
    }
    text = text.substr(7, text.size() - 8);
    double v[6] = {};
    for (int i = 0; i < 6; ++i) {
        std::size_t end = text.find(',');
        // The first five numbers must have a comma after them and the sixth must not, so five or
        // seven numbers, or numbers parted by spaces, are refused.
        if ((i < 5) != (end != std::string_view::npos) || !read_number(text.substr(0, end), v[i])) {
            return std::nullopt;
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// "url(#id)" as its id; empty for anything else.
std::string_view url_id(std::string_view text) {
    text = trimmed(text);
    if (text.size() > 6 && text.substr(0, 5) == "url(#" && text.back() == ')') {
        return text.substr(5, text.size() - 6);
    }
    return {};
}

// "#id" as its id; empty for anything else.
std::string_view href_id(const Attributes& attributes) {
    // The parser does not resolve namespaces, so the name is compared with its prefix as written.
    std::string_view href = attribute(attributes, "xlink:href");
    if (href.empty()) {
        href = attribute(attributes, "href");
    }
    return href.size() > 1 && href[0] == '#' ? href.substr(1) : std::string_view();
}

// What a fill or a stroke is painted with.
struct Paint {
    enum class Kind { none, colour, server } kind = Kind::none;
    Rgb colour;
    std::string server;  // a gradient's or a pattern's id
};

// The properties that children take from their parents.
struct Style {
    // As in SVG, a shape that says nothing is filled with a colour, while its stroke starts as
    // none.
    Paint fill{Paint::Kind::colour, {}, {}};
    FillRule fill_rule = FillRule::nonzero;
    bool fill_shown = true;  // its opacity is not 0
    Paint stroke;
    bool stroke_shown = true;
    std::vector<double> dashes;
    double dash_offset = 0;
    bool dots = false;
};

// Tries none, a reference, what read_percent_rgb() takes and colour names, in that order. A text
// that fits none of them counts as no paint instead of a failure.
Paint read_paint(std::string_view value) {
    value = trimmed(value);
    if (value == "none" || value.empty()) {
        return {};
    }
    if (std::string_view id = url_id(value); !id.empty()) {
        return {Paint::Kind::server, {}, std::string(id)};
    }
    if (std::optional<Rgb> rgb = read_percent_rgb(value)) {
        return {Paint::Kind::colour, *rgb, {}};
    }
    std::string lower(value);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (std::optional<uint32_t> named = preview::colour_value(lower)) {
        return {Paint::Kind::colour, rgb_of(*named), {}};
    }
    return {};
}

// Commas and spaces both part the values, and the empty part in "3, 2" is passed over. An
// unreadable value, or more than 1000 of them, gives an empty list, the same as "none".
std::vector<double> read_dashes(std::string_view value) {
    std::vector<double> dashes;
    value = trimmed(value);
    if (value == "none") {
        return dashes;
    }
    while (!value.empty()) {
        std::size_t end = value.find_first_of(", ");
        double v = 0;
        std::string_view part = value.substr(0, end);
        if (!part.empty()) {
            if (!read_number(part, v) || dashes.size() >= 1000) {
                return {};
            }
            dashes.push_back(v);
        }
        value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
    }
    return dashes;
}

void apply_property(std::string_view name, std::string_view value, Style& style) {
    double number = 0;
    if (name == "fill") {
        style.fill = read_paint(value);
    } else if (name == "stroke") {
        style.stroke = read_paint(value);
    } else if (name == "fill-rule") {
        style.fill_rule = trimmed(value) == "evenodd" ? FillRule::evenodd : FillRule::nonzero;
    } else if (name == "fill-opacity") {
        // Only a readable opacity of 0 or less hides the fill. 0.3 leaves it shown, and so does a
        // text that is not a number.
        style.fill_shown = !(read_number(value, number) && number <= 0);
    } else if (name == "stroke-opacity") {
        style.stroke_shown = !(read_number(value, number) && number <= 0);
    } else if (name == "stroke-dasharray") {
        style.dashes = read_dashes(value);
    } else if (name == "stroke-dashoffset") {
        style.dash_offset = read_number(value, number) ? number : 0;
    } else if (name == "stroke-linecap") {
        style.dots = trimmed(value) != "butt";
    }
}

// The element's presentation attributes, then its style attribute over them.
void apply_style(const Attributes& attributes, Style& style) {
    // The style attribute is held back for a second pass because attributes come in any order and
    // the last value applied wins.
    for (const auto& [name, value] : attributes) {
        if (name != "style") {
            apply_property(name, value, style);
        }
    }
    std::string_view text = attribute(attributes, "style");
    while (!text.empty()) {
        std::size_t end = text.find(';');
        std::string_view item = text.substr(0, end);
        std::size_t colon = item.find(':');
        if (colon != std::string_view::npos) {
            apply_property(trimmed(item.substr(0, colon)), item.substr(colon + 1), style);
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

// A definition kept for later: an element of <defs> with its attributes and children.
struct Node {
    std::string name;
    // Copies, because expat's strings last only for the call of the handler.
    std::vector<std::pair<std::string, std::string>> attributes;
    // Indices into State::nodes, which stay right when that vector grows and moves its elements.
    std::vector<std::size_t> children;
};

// The views point into the node's own strings, so the node must outlive them and stay where it is.
Attributes view_of(const Node& node) {
    Attributes view;
    view.reserve(node.attributes.size());
    for (const auto& [key, value] : node.attributes) {
        view.emplace_back(key, value);
    }
    return view;
}

// What an element does in the drawing.
enum class Role { group, shape, use, picture, definition, root };

Role role_of(std::string_view name) {
    if (name == "g" || name == "symbol") {
        return Role::group;
    }
    if (name == "path" || name == "rect") {
        return Role::shape;
    }
    if (name == "use") {
        return Role::use;
    }
    if (name == "image") {
        return Role::picture;
    }
    if (name == "svg") {
        return Role::root;
    }
    // <defs>, <clipPath>, <mask>, <pattern>, gradients, filters, and anything unknown:
    // nothing is drawn where they stand.
    return Role::definition;
}

// "M x y L ..." for a <rect>.
std::string rectangle_path(const Attributes& attributes) {
    // x and y default to 0; a missing, unreadable, zero or negative width or height gives an empty
    // path. x=1, y=2, width=3, height=4 become the corners 1,2 then 4,2 then 4,6 then 1,6, written
    // with six decimals by to_string().
    double x = 0, y = 0, w = 0, h = 0;
    read_number(attribute(attributes, "x"), x);
    read_number(attribute(attributes, "y"), y);
    if (!read_number(attribute(attributes, "width"), w) ||
        !read_number(attribute(attributes, "height"), h) || !(w > 0 && h > 0)) {
        return "";
    }
    auto n = [](double v) { return std::to_string(v); };
    std::string path = "M ";
    for (double v : {x, y}) {
        path += n(v);
        path += ' ';
    }
    for (auto [px, py] : {std::pair{x + w, y}, std::pair{x + w, y + h}, std::pair{x, y + h}}) {
        path += "L ";
        path += n(px);
        path += ' ';
        path += n(py);
        path += ' ';
    }
    path += 'Z';
    return path;
}

}  // namespace subset

using namespace subset;

struct SubsetReader::State {
    // The base frame carries the map to plotter units, so the transforms multiplied onto it end
    // there.
    State(ShapeSink& shape_sink, const Matrix& to_plotter) : sink(shape_sink) {
        frames.push_back({to_plotter, Style{}, 0});
    }

    struct Frame {
        Matrix transform;
        Style style;
        std::size_t clips;  // how many clips were around before this element
    };

    ShapeSink& sink;
    XML_Parser parser = nullptr;
    zmf::io::Status failure;
    LeftOut left_out;

    std::vector<Frame> frames;
    // Held by pointer so that a Clip keeps its address when the vector grows; clip_view holds
    // those addresses, in the same order and number.
    std::vector<std::unique_ptr<Clip>> clips;
    std::vector<const Clip*> clip_view;
    int skipping = 0;  // the depth inside an element whose content is not drawn
    long uses = 0;
    // Counts up and is not set back, so two clips do not share a serial, even where a freed one's
    // address is used again.
    long clip_serial = 0;

    // The definitions, and where <defs> is being read into them.
    std::vector<Node> nodes;
    std::unordered_map<std::string, std::size_t> ids;
    std::vector<std::size_t> capture;  // the open definitions, innermost last
    int defs_depth = 0;                // inside how many <defs>
    std::vector<bool> visiting;        // a definition being drawn, against cycles

    void fail(std::string message) {
        // Only the first failure is kept. XML_StopParser() cannot break off the running handler,
        // and expat may still call others before XML_Parse() returns, so code after a fail() must
        // be able to go on.
        if (failure.ok()) {
            failure = zmf::io::Status::failure(std::move(message));
        }
        XML_StopParser(parser, XML_FALSE);
    }

    // The pointer holds only until the next capture_start(), which can move the nodes.
    const Node* node(std::string_view id) const {
        auto found = ids.find(std::string(id));
        return found == ids.end() ? nullptr : &nodes[found->second];
    }

    // ---- Definitions being read

    void capture_start(std::string_view name, const Attributes& attributes) {
        if (nodes.size() >= 50'000'000) {
            fail("too many definitions");
            return;
        }
        Node n;
        n.name = std::string(name);
        for (const auto& [key, value] : attributes) {
            n.attributes.emplace_back(std::string(key), std::string(value));
        }
        std::size_t index = nodes.size();
        if (!capture.empty()) {
            nodes[capture.back()].children.push_back(index);
        }
        if (std::string_view id = attribute(attributes, "id"); !id.empty()) {
            // emplace() keeps an id already there, so the first of two definitions with one id is
            // the one found.
            ids.emplace(std::string(id), index);
        }
        nodes.push_back(std::move(n));
        capture.push_back(index);
    }

    // ---- What paint servers stand for

    // The colour a paint server gives: the mean of a gradient's stops, the first colour drawn
    // in a pattern; nothing for a pattern of pictures, or an id that names nothing.
    std::optional<Rgb> server_colour(std::string_view id, int depth = 0) {
        const Node* n = node(id);
        if (n == nullptr || depth > 8) {
            return std::nullopt;
        }
        if (n->name == "linearGradient" || n->name == "radialGradient") {
            double sum[3] = {};
            int stops = 0;
            for (std::size_t child : n->children) {
                Style style;
                Attributes view = view_of(nodes[child]);
                std::string_view text = attribute(view, "style");
                std::size_t at = text.find("stop-color:");
                // "stop-color:red;stop-opacity:1" has its semicolon at 14, and 14 - 0 - 11 leaves
                // the 3 characters "red". With no semicolon the count is huge and substr() stops
                // at the end of the text.
                std::string_view colour = at == std::string_view::npos
                                              ? attribute(view, "stop-color")
                                              : text.substr(at + 11, text.find(';', at) - at - 11);
                Paint paint = read_paint(colour);
                if (paint.kind == Paint::Kind::colour) {
                    sum[0] += paint.colour.r;
                    sum[1] += paint.colour.g;
                    sum[2] += paint.colour.b;
                    ++stops;
                }
            }
            if (stops == 0) {
                return std::nullopt;
            }
            // A plain mean: the offsets of the stops do not count. Two stops with red 255 and 0
            // give 127.5, rounded to 128.
            auto mean = [&](double s) { return static_cast<uint8_t>(std::lround(s / stops)); };
            return Rgb{mean(sum[0]), mean(sum[1]), mean(sum[2])};
        }
        return first_colour(*n, depth + 1);
    }

    std::optional<Rgb> first_colour(const Node& n, int depth) {
        // A <use> may lead back to itself; the depth ends such a circle here, since visiting
        // covers only what is being drawn.
        if (depth > 32) {
            return std::nullopt;
        }
        Attributes view = view_of(n);
        if (n.name == "path" || n.name == "rect") {
            Style style;
            // Without this, a path with no fill of its own would give the default fill as the
            // colour found, before its stroke or later paths were looked at.
            style.fill.kind = Paint::Kind::none;
            apply_style(view, style);
            for (const Paint* paint : {&style.fill, &style.stroke}) {
                if (paint->kind == Paint::Kind::colour) {
                    return paint->colour;
                }
            }
        }
        if (n.name == "use") {
            const Node* target = node(href_id(view));
            return target != nullptr ? first_colour(*target, depth + 1) : std::nullopt;
        }
        for (std::size_t child : n.children) {
            if (std::optional<Rgb> found = first_colour(nodes[child], depth + 1)) {
                return found;
            }
        }
        return std::nullopt;
    }

    // Whether a mask is more than a plain opacity: librsvg draws a mask of its own as a
    // picture of it.
    bool has_picture(const Node& n, int depth) {
        // Past 32 levels the answer is yes, so a circle of <use> elements ends as a picture.
        if (n.name == "image" || depth > 32) {
            return true;
        }
        if (n.name == "use") {
            const Node* target = node(href_id(view_of(n)));
            return target != nullptr && has_picture(*target, depth + 1);
        }
        for (std::size_t child : n.children) {
            if (has_picture(nodes[child], depth + 1)) {
                return true;
            }
        }
        return false;
    }

    // ---- The drawing

    std::optional<Rgb> colour_of(const Paint& paint, bool& picture) {
        if (paint.kind == Paint::Kind::colour) {
            return paint.colour;
        }
        if (paint.kind == Paint::Kind::server) {
            std::optional<Rgb> colour = server_colour(paint.server);
            picture = picture || !colour;
            return colour;
        }
        return std::nullopt;
    }

    // Opens an element that groups or draws: its frame, clip and mask.
    bool open_frame(const Attributes& attributes, const Matrix& local) {
        if (frames.size() >= static_cast<std::size_t>(kDeepest)) {
            fail("elements nest more than " + std::to_string(kDeepest) + " deep");
            return false;
        }
        Frame frame = frames.back();
        // The element's own matrix acts on its points first, then those of its parents.
        frame.transform = frame.transform * local;
        // Taken before add_clip(), so that close_frame() drops this element's clip too.
        frame.clips = clips.size();
        apply_style(attributes, frame.style);
        if (std::string_view id = url_id(attribute(attributes, "clip-path")); !id.empty()) {
            add_clip(id, attributes, frame.transform);
        }
        if (std::string_view id = url_id(attribute(attributes, "mask")); !id.empty()) {
            // No mask is applied to the shapes; one that holds a picture is counted as left out.
            const Node* mask = node(id);
            if (mask != nullptr && has_picture(*mask, 0)) {
                ++left_out.masks;
            }
        }
        frames.push_back(std::move(frame));
        return true;
    }

    void close_frame() {
        // The base frame is not popped, so frames.back() exists even when an end comes for an
        // element that failed to open.
        if (frames.size() > 1) {
            clips.resize(frames.back().clips);
            clip_view.resize(clips.size());
            frames.pop_back();
        }
    }

    // Resolves a reference to a clip path into a Clip. Only the definition's direct <path> and
    // <rect> children count. transform is the referring element's, its own matrix included, as the
    // clip is measured in that element's coordinates.
    void add_clip(std::string_view id, const Attributes& attributes, const Matrix& transform) {
        const Node* definition = node(id);
        auto clip = std::make_unique<Clip>();
        clip->serial = ++clip_serial;
        FillRule rule = trimmed(attribute(attributes, "clip-rule")) == "evenodd"
                            ? FillRule::evenodd
                            : FillRule::nonzero;
        if (definition != nullptr) {
            for (std::size_t child : definition->children) {
                const Node& item = nodes[child];
                Attributes view = view_of(item);
                std::string path;
                if (item.name == "path") {
                    path = std::string(attribute(view, "d"));
                } else if (item.name == "rect") {
                    path = rectangle_path(view);
                } else {
                    continue;
                }
                std::optional<Matrix> local = read_matrix(attribute(view, "transform"));
                // A missing transform means none. One that cannot be read drops this item, where
                // start() would fail the whole drawing.
                if (!local && !attribute(view, "transform").empty()) {
                    continue;
                }
                std::string_view own = trimmed(attribute(view, "clip-rule"));
                FillRule item_rule = own.empty()        ? rule
                                     : own == "evenodd" ? FillRule::evenodd
                                                        : FillRule::nonzero;
                clip->items.push_back(
                    {std::move(path), transform * local.value_or(Matrix{}), item_rule});
            }
        }
        // A clip path that names nothing, or has nothing in it, lets nothing through.
        clips.push_back(std::move(clip));
        clip_view.push_back(clips.back().get());
    }

    void draw_shape(std::string_view name, const Attributes& attributes) {
        const Frame& frame = frames.back();
        // Declared out here because d points into it until sink.shape() has returned.
        std::string rectangle;
        std::string_view d = attribute(attributes, "d");
        if (name == "rect") {
            rectangle = rectangle_path(attributes);
            d = rectangle;
        }
        if (d.empty()) {
            return;
        }
        bool picture = false;
        Shape shape;
        shape.path_data = d;
        shape.transform = frame.transform;
        // A hidden paint is not resolved, so a pattern of pictures at opacity 0 is not counted as
        // left out.
        if (frame.style.fill_shown) {
            shape.fill = colour_of(frame.style.fill, picture);
        }
        shape.fill_rule = frame.style.fill_rule;
        if (frame.style.stroke_shown) {
            shape.stroke = colour_of(frame.style.stroke, picture);
        }
        shape.dashes = {frame.style.dashes, frame.style.dash_offset};
        shape.dots = frame.style.dots;
        // The clips are freed as their elements close, so the sink must not use these pointers
        // beyond that.
        shape.clips = clip_view;
        if (picture) {
            ++left_out.pictures;
        }
        // The shape goes to the sink even when it has neither fill nor stroke.
        if (zmf::io::Status drawn = sink.shape(shape); !drawn.ok()) {
            fail(drawn.message());
        }
    }

    void use(const Attributes& attributes) {
        // Uses inside uses multiply: 10 uses of a group that holds 10 more make 10 + 100 = 110, so
        // without this bound a short document could ask for a vast drawing.
        if (++uses > kMostUses) {
            fail("more than " + std::to_string(kMostUses) + " uses of definitions");
            return;
        }
        const Node* target = node(href_id(attributes));
        if (target == nullptr) {
            return;
        }
        if (target->name == "image") {
            ++left_out.pictures;
            return;
        }
        std::size_t index = static_cast<std::size_t>(target - nodes.data());
        // More <defs> may have been read since the last use; the new entries start as false.
        visiting.resize(nodes.size());
        if (visiting[index]) {
            fail("a definition uses itself");
            return;
        }
        visiting[index] = true;
        visit(index);
        // Cleared so that the same definition can be used again later; the flag refuses it only
        // inside itself.
        visiting[index] = false;
    }

    // Draws a definition and its children as if they stood where they are used.
    void visit(std::size_t index) {
        Attributes view = view_of(nodes[index]);
        const std::string name = nodes[index].name;
        // A stored <use> comes through start() to use() and back to visit(), so definitions within
        // definitions need no code here.
        start(name, view);
        std::vector<std::size_t> children = nodes[index].children;
        for (std::size_t child : children) {
            if (!failure.ok()) {
                return;
            }
            visit(child);
        }
        end(name);
    }

    void start(std::string_view name, const Attributes& attributes) {
        // Everything inside a skipped element just deepens the count; end() lowers it, and drawing
        // resumes at 0.
        if (skipping > 0) {
            ++skipping;
            return;
        }
        Role role = role_of(name);
        std::string_view transform_text = attribute(attributes, "transform");
        std::optional<Matrix> local = read_matrix(transform_text);
        // An absent transform is the identity. Another form, such as "translate(5)", ends the
        // conversion, as ignoring it would misplace the shapes.
        if (!local && !transform_text.empty()) {
            fail("an element's transform is not one matrix()");
            return;
        }
        Matrix placed = local.value_or(Matrix{});
        switch (role) {
            case Role::root:
            case Role::group:
                open_frame(attributes, placed);
                return;
            case Role::shape:
                if (open_frame(attributes, placed)) {
                    draw_shape(name, attributes);
                }
                return;
            case Role::use: {
                double x = 0, y = 0;
                read_number(attribute(attributes, "x"), x);
                read_number(attribute(attributes, "y"), y);
                // x and y move the content before the element's matrix acts: with
                // matrix(2,0,0,2,0,0) and x=10, the definition's origin lands 20 along.
                if (open_frame(attributes, placed * translation(x, y))) {
                    use(attributes);
                }
                return;
            }
            case Role::picture:
                ++left_out.pictures;
                // Set to 1 without opening a frame, so the matching end() only counts down and
                // closes none.
                skipping = 1;
                return;
            case Role::definition:
                skipping = 1;
                return;
        }
    }

    void end(std::string_view name) {
        if (skipping > 0) {
            --skipping;
            return;
        }
        (void)name;
        close_frame();
    }

    // ---- expat's events

    static void on_start(void* data, const XML_Char* name, const XML_Char** atts) {
        State& s = *static_cast<State*>(data);
        Attributes attributes;
        for (int i = 0; atts[i] != nullptr && atts[i + 1] != nullptr; i += 2) {
            attributes.emplace_back(atts[i], atts[i + 1]);
        }
        std::string_view element(name);
        if (s.defs_depth > 0) {
            s.capture_start(element, attributes);
            if (element == "defs") {
                ++s.defs_depth;
            }
            return;
        }
        // The outermost <defs> becomes neither a node nor a frame, and on_end() returns for it
        // without undoing either. One inside a skipped element is skipped with it.
        if (element == "defs" && s.skipping == 0) {
            s.defs_depth = 1;
            return;
        }
        s.start(element, attributes);
    }

    static void on_end(void* data, const XML_Char* name) {
        State& s = *static_cast<State*>(data);
        std::string_view element(name);
        if (s.defs_depth > 0) {
            // The count falls for each closing <defs>, and the outermost brings it to 0. An inner
            // one was captured like other elements and is popped below.
            if (element == "defs" && --s.defs_depth == 0) {
                return;
            }
            if (!s.capture.empty()) {
                s.capture.pop_back();
            }
            return;
        }
        s.end(element);
    }

    static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        // Entity declarations stand inside the document type, so stopping at its start comes
        // before any of them is read.
        static_cast<State*>(data)->fail(
            "the drawing has a document type, which cairo never writes");
    }
};

SubsetReader::SubsetReader(ShapeSink& sink, const Matrix& to_plotter)
    : state_(std::make_unique<State>(sink, to_plotter)) {
    // The given encoding overrides the one that the document declares.
    state_->parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(state_->parser, &State::on_start, &State::on_end);
    XML_SetStartDoctypeDeclHandler(state_->parser, &State::on_doctype);
}

SubsetReader::~SubsetReader() {
    if (state_->parser != nullptr) {
        XML_ParserFree(state_->parser);
    }
}

zmf::io::Status SubsetReader::feed(std::string_view bytes, bool last) {
    State& s = *state_;
    if (!s.failure.ok()) {
        return s.failure;
    }
    if (s.parser == nullptr) {
        s.failure = zmf::io::Status::failure("out of memory");
        return s.failure;
    }
    // XML_Parse() takes its length as an int, so longer input is handed over in pieces of 1 MiB.
    constexpr std::size_t kPiece = 1 << 20;
    // Runs at least once, so that an empty last call still tells expat that the document has
    // ended.
    do {
        std::size_t n = std::min(bytes.size(), kPiece);
        bool final_piece = last && n == bytes.size();
        // A handler that called fail() also makes XML_Parse() return an error; its own message is
        // kept.
        if (XML_Parse(s.parser, bytes.data(), static_cast<int>(n),
                      final_piece ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR &&
            s.failure.ok()) {
            s.failure =
                zmf::io::Status::failure(std::string("the drawing is not well-formed XML (") +
                                         XML_ErrorString(XML_GetErrorCode(s.parser)) + " at line " +
                                         std::to_string(XML_GetCurrentLineNumber(s.parser)) + ")");
        }
        bytes.remove_prefix(n);
    } while (!bytes.empty() && s.failure.ok());
    // The sink's end() is called only when the whole document has been read without a failure.
    if (last && s.failure.ok()) {
        s.failure = s.sink.end();
    }
    return s.failure;
}

const LeftOut& SubsetReader::left_out() const {
    return state_->left_out;
}

}  // namespace zmf::svg
