// SVG jobs through svg2rd's engine, where the station was built with it.
#include "station/svg_jobs.hpp"

#include <fstream>
#include <sstream>

#include "io/durable_file.hpp"
#include "io/temporary_file.hpp"
#include "units/plotter_units.hpp"
#ifdef ZMF_HAVE_SVG
#include "svg/conversion.hpp"
#include "svg/pens.hpp"
#endif

namespace zmf::station {

namespace json = boost::json;

#ifdef ZMF_HAVE_SVG

bool svg_jobs_built() {
    return true;
}

// The parsed map is thrown away and only the status kept. convert_svg_job uses the same parser, so
// a map refused here would be refused there too.
zmf::io::Status check_pen_map(std::string_view map) {
    return svg::read_pen_map(map).status();
}

// The stream file is opened only after the upload, its size, the pen map and the conversion have
// all passed, so a refused drawing never touches the stream path.
zmf::io::Result<SvgConverted> convert_svg_job(const std::string& upload, const std::string& stream,
                                              const preview::NamedPens& pens,
                                              std::string_view pen_map) {
    std::ifstream in(upload, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A failed open shows in the state of in. An empty upload sets the fail bit of text instead,
    // so it passes here and goes on to the converter as an empty document.
    if (!in) {
        return zmf::io::Status::failure("cannot read it: the upload cannot be read back");
    }
    std::string document = text.str();
    // A drawing of exactly the limit is accepted. The shift turns bytes into whole MiB for the
    // message: 16777216 would read as 16.
    if (document.size() > kMostSvgBytes) {
        return zmf::io::Status::failure("cannot read it: the drawing is larger than " +
                                        std::to_string(kMostSvgBytes >> 20) + " MiB");
    }
    svg::SvgRequest request;
    request.document = document;
    request.pens = svg::pens_of_table(pens);
    zmf::io::Result<svg::PenMap> map = svg::read_pen_map(pen_map);
    if (!map.ok()) {
        return zmf::io::Status::failure("its pen map: " + map.message());
    }
    // Set after pens_of_table, whose result replaces the whole of request.pens and would wipe a
    // map put in earlier.
    request.pens.by_hand = map.value();
    request.drawing.most_points = kMostSvgPoints;
    request.most_elements = kMostSvgElements;
    zmf::io::Result<svg::SvgResult> converted = svg::convert_svg(request);
    if (!converted.ok()) {
        return converted.status();
    }
    const svg::SvgResult& result = converted.value();
    zmf::io::ReplacementFile file;
    int error = file.open(stream, 0644);
    std::FILE* out = error == 0 ? file.stream() : nullptr;
    // The order matters: a null stream is caught before the write, and the flush brings out a
    // failed buffered write, such as on a full disk, before commit.
    if (out == nullptr ||
        std::fwrite(result.stream.data(), 1, result.stream.size(), out) != result.stream.size() ||
        std::fflush(out) != 0 || file.commit() != 0) {
        return zmf::io::Status::failure("the stream cannot be kept");
    }
    SvgConverted done;
    for (const svg::ColourFound& found : result.colours) {
        json::object colour;
        colour["colour"] = svg::hex_text(found.colour);
        colour["pen"] = found.use.pen;
        // Strokes, hatching and outlines all draw with this pen, so their lengths are added before
        // the change to metres.
        colour["m"] = (found.use.stroke_units + found.use.hatch_units + found.use.outline_units) /
                      zmf::units::kPlotterUnitsPerMetre;
        done.colours.push_back(std::move(colour));
    }
    done.left_out["pictures"] = result.left_out.pictures;
    done.left_out["masks"] = result.left_out.masks;
    done.left_out["cut_at_edge"] = result.cut_at_page;
    done.left_out["references"] = static_cast<int64_t>(result.references_not_followed.size());
    return done;
}

#else

bool svg_jobs_built() {
    return false;
}

// Without the engine even an empty map is refused.
zmf::io::Status check_pen_map(std::string_view) {
    return zmf::io::Status::failure("this station reads no SVG drawings");
}

zmf::io::Result<SvgConverted> convert_svg_job(const std::string&, const std::string&,
                                              const preview::NamedPens&, std::string_view) {
    return zmf::io::Status::failure("cannot read it: this station was built without librsvg");
}

#endif

}  // namespace zmf::station
