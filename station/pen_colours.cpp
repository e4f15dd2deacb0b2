// A plotter's pens, for the page.
#include "station/pen_colours.hpp"

#include <cstdio>

#include "preview/colour_names.hpp"
#include "send/pen_colours.hpp"

namespace zmf::station {

std::string pen_colour_name(const PlotterConfig& plotter, int pen) {
    std::string colour = send::pen_colour(plotter.pens.named_colours, pen);
    return colour.empty() ? "grey" : colour;
}

boost::json::array pens_json(const PlotterConfig& plotter) {
    boost::json::array pens;
    for (int pen = 1; pen <= 8; ++pen) {
        const std::string& drawn = plotter.pens.table.pen(pen).color;
        // The pen table's colours are checked when it is read: each has its value.
        uint32_t value = preview::colour_value(drawn).value_or(0x808080);
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06x", static_cast<unsigned>(value & 0xffffff));
        boost::json::object one;
        one["pen"] = pen;
        one["colour"] = hex;
        // A colour given as #rgb or #rrggbb has no name to show.
        std::string name = pen_colour_name(plotter, pen);
        if (name.front() != '#') {
            one["name"] = name;
        }
        pens.emplace_back(std::move(one));
    }
    return pens;
}

std::string default_pen_map(const PlotterConfig& plotter) {
    std::string map = "12345678";
    for (const auto& [option, value] : plotter.job_defaults) {
        if (option == "pens") {
            // Checked as a job's own: one to eight digits.
            std::string given = value.substr(0, map.size());
            map.replace(0, given.size(), given);
        }
    }
    return map;
}

}  // namespace zmf::station
