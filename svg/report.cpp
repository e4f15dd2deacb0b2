// The warnings and the report, in words.
#include "svg/report.hpp"

#include <cstdio>
#include <map>

#include "units/plotter_units.hpp"

namespace zmf::svg {

namespace {

// Puts a conversion's result into words: the warnings as separate lines, the report as one text,
// each line with its newline. Nothing is printed here; the caller gets the strings. Both go
// through the same small helpers, which format numbers, turn plotter units into metres, choose
// singular or plural and name the page. The formatting helper passes on doubles only, so patterns
// need %f or %g and whole numbers are cast first; its text is cut at 199 characters.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b, c, d);
    return text;
}

std::string metres(double units) {
    return format("%.3f m", units / zmf::units::kPlotterUnitsPerMetre);
}

// Only 1 takes the singular: "1 mask", but "0 masks" and "2 masks".
std::string counted(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "the plotter's area (420 x 297 mm)", "the page (210 x 297 mm)".
std::string page_words(const Placed& placed) {
    return format(placed.page_named ? "the page (%g x %g mm)" : "the plotter's area (%g x %g mm)",
                  placed.page_width_mm, placed.page_height_mm);
}

}  // namespace

// Each warning hangs on its own part of the result, and the order is fixed. With nothing to warn
// of, the list is empty.
std::vector<std::string> warning_lines(const std::string& name, const SvgResult& result) {
    std::vector<std::string> lines;
    std::string head = "svg2rd: '" + name + "': ";
    if (result.size.from_extent) {
        lines.push_back(head +
                        "the drawing gives no size (no width and height, no viewBox): its "
                        "extent is taken, at 96 px to the inch\n");
    }
    if (!result.references_not_followed.empty()) {
        std::string listed;
        // At most three references are named, while the count in the message covers them all: five
        // give "5 references" with three names and then an ellipsis.
        for (std::size_t i = 0; i < result.references_not_followed.size() && i < 3; ++i) {
            listed += (i > 0 ? ", '" : "'") + result.references_not_followed[i] + "'";
        }
        if (result.references_not_followed.size() > 3) {
            listed += ", ...";
        }
        lines.push_back(head +
                        counted(static_cast<long>(result.references_not_followed.size()),
                                "reference", "references") +
                        " outside the drawing's folder not followed (" + listed + ")\n");
    }
    if (result.left_out.pictures > 0) {
        lines.push_back(head + counted(result.left_out.pictures, "picture", "pictures") +
                        " left out (<image>, or what librsvg draws only as a picture: a "
                        "filter, a pattern of pictures)\n");
    }
    if (result.left_out.masks > 0) {
        lines.push_back(head + counted(result.left_out.masks, "mask", "masks") +
                        " not followed: what they hide is drawn too\n");
    }
    // The verb is part of the counted words, so that it agrees with the number: "1 shape reaches",
    // "2 shapes reach".
    if (result.cut_at_page > 0) {
        lines.push_back(head + counted(result.cut_at_page, "shape reaches", "shapes reach") +
                        " beyond " + page_words(result.placed) +
                        ": what lies beyond is cut at its edge\n");
    }
    // The optimisation's result may be absent, so it is tested before it is looked into. why_kept
    // ends the sentence begun with "reordered, ", so its wording must follow on from that.
    if (result.optimised && result.optimised->kept_as_written) {
        lines.push_back(head + "the stream is written in the drawing's order: reordered, " +
                        result.optimised->why_kept + "\n");
    }
    return lines;
}

std::string format_report(const std::string& name, const SvgResult& result) {
    const Placed& placed = result.placed;
    // The first size is the drawing's own, the second what it takes on the page once turned and
    // scaled: 100 x 50 mm turned by 90 degrees is drawn at 50 x 100 mm.
    std::string out = "svg2rd: '" + name + "': " +
                      format("%.1f x %.1f mm, drawn at %.1f x %.1f mm", result.size.width_mm,
                             result.size.height_mm, placed.width_mm, placed.height_mm) +
                      " on " + page_words(placed) + "\n";
    out += "  colour   pen  drawn\n";
    // Sums the lengths of colours that share a pen, and being a map lists the pens in rising
    // order. Two colours on pen 2 with 1.2 m and 0.3 m get a row each above, and "pen 2: 1.500 m"
    // below.
    std::map<int, double> pens;
    for (const ColourFound& found : result.colours) {
        const ColourUse& use = found.use;
        out += "  " + hex_text(found.colour) + "  ";
        // Pen 0 means not drawn, so the colour gets a row but no lengths and no place in the
        // totals.
        if (use.pen == 0) {
            out += "-    not drawn\n";
            continue;
        }
        double all = use.stroke_units + use.hatch_units + use.outline_units;
        pens[use.pen] += all;
        out += std::to_string(use.pen) + "    " + metres(all);
        std::string parts;
        // Adds a kind of line only if some of it was drawn, with a comma before all but the first:
        // "strokes 1.000 m, hatching 0.500 m". If no kind was drawn, the brackets are left out as
        // well.
        auto part = [&](double units, const char* what) {
            if (units > 0) {
                parts += (parts.empty() ? "" : ", ") + std::string(what) + " " + metres(units);
            }
        };
        part(use.stroke_units, "strokes");
        part(use.hatch_units, "hatching");
        part(use.outline_units, "outlines");
        out += parts.empty() ? "\n" : " (" + parts + ")\n";
    }
    for (const auto& [pen, units] : pens) {
        out += "  pen " + std::to_string(pen) + ": " + metres(units) + "\n";
    }
    // Counts before and after exist only where the stream was optimised; otherwise the number of
    // pen selections is given alone.
    if (result.optimised) {
        const rdgl::PlotStatistics& before = result.optimised->before.statistics;
        const rdgl::PlotStatistics& after = result.optimised->after.statistics;
        out +=
            format("  pen changes: %.0f -> %.0f (optimised)\n",
                   static_cast<double>(before.pen_changes), static_cast<double>(after.pen_changes));
        out += "  pen-up travel: " + metres(before.pen_up) + " -> " + metres(after.pen_up) + "\n";
    } else {
        out += "  pen selections: " + std::to_string(result.pen_selections) + "\n";
    }
    return out;
}

}  // namespace zmf::svg
