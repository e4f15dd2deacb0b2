// The conversion: librsvg reads and draws, the subset reader and the drawing turn cairo's
// paths into the pens' paths, the stream writer writes them, the optimiser orders them.
#include "svg/conversion.hpp"

#include <malloc.h>

#include <algorithm>

#include "optimise/touching.hpp"
#include "svg/references.hpp"
#include "svg/stream_writing.hpp"

namespace zmf::svg {

namespace {

// The document drawn into the stream: librsvg's tree and cairo's record of the drawing are
// freed when this returns, and what they took is given back to the system before the
// optimiser takes its own.
zmf::io::Status draw_into(const SvgRequest& request, SvgResult& result) {
    zmf::io::Result<Document> document = Document::read(request.document, request.base_file);
    if (!document.ok()) {
        return zmf::io::Status::failure("cannot read it: " + document.message());
    }
    DocumentScan scan =
        scan_document(request.document, request.base_file, request.most_elements + 1);
    if (scan.drawn_elements > request.most_elements) {
        return zmf::io::Status::failure("cannot draw it: it draws more than " +
                                        std::to_string(request.most_elements) +
                                        " elements, its uses of definitions counted with what they "
                                        "draw");
    }
    result.size = document->size();
    result.placed = place(result.size.width_mm, result.size.height_mm, request.placing);
    result.references_not_followed = std::move(scan.references_not_followed);

    DrawingSettings settings = request.drawing;
    settings.page = result.placed.page;
    // The curves made into chords on the processor's threads, as the optimiser shares out
    // its work.
    settings.run_parts = [](std::size_t count,
                            const std::function<void(std::size_t, std::size_t)>& work) {
        optimise::share_out(
            count, 16, [&](std::size_t begin, std::size_t end, unsigned) { work(begin, end); });
    };
    StreamWriter writer(result.stream, request.pens.speeds);
    Drawing drawing(settings, request.pens, writer);
    SubsetReader reader(drawing, result.placed.to_plotter);
    zmf::io::Status drawn =
        document->draw([&](std::string_view bytes) { return reader.feed(bytes, bytes.empty()); });
    if (!drawn.ok()) {
        return zmf::io::Status::failure("cannot draw it: " + drawn.message());
    }
    writer.finish();
    result.left_out = reader.left_out();
    result.cut_at_page = drawing.cut_at_page();
    result.pen_selections = writer.pen_selections();
    result.paths = writer.paths();
    for (const auto& [value, use] : drawing.colours()) {
        result.colours.push_back({rgb_of(value), use});
    }
    return {};
}

}  // namespace

double budget_for_paths(long paths) {
    return std::clamp(static_cast<double>(paths) / 100'000, 0.0, 1.0);
}

zmf::io::Result<SvgResult> convert_svg(const SvgRequest& request) {
    SvgResult result;
    if (zmf::io::Status drawn = draw_into(request, result); !drawn.ok()) {
        return drawn;
    }
    // The freed memory of librsvg, cairo and the reader, in many pieces among others: given
    // back, so that the optimiser's comes to no more than its own.
    malloc_trim(0);
    // A drawing with nothing to draw has nothing to order.
    if (request.optimise && result.pen_selections > 0) {
        optimise::OptimiseOptions options;
        options.budget_seconds =
            request.optimise_budget_seconds.value_or(budget_for_paths(result.paths));
        // Each pen's width says what touches; another pen number is none the table holds.
        for (int pen = 1; pen <= 8; ++pen) {
            options.pens.pen(pen).width_mm = request.pens.width_mm[static_cast<std::size_t>(pen)];
        }
        options.pens.pens[0].width_mm = request.pens.widest_mm();
        optimise::OptimiseResult optimised = optimise::optimise_stream(result.stream, options);
        result.stream = std::move(optimised.stream);
        optimised.stream.clear();
        result.optimised = std::move(optimised);
    }
    return result;
}

}  // namespace zmf::svg
