// The placing of a drawing on the page.
#include "svg/placing.hpp"

#include <algorithm>
#include <cmath>

namespace zmf::svg {

Placed place(double width_mm, double height_mm, const Placing& placing) {
    Placed placed;
    bool turned = placing.rotate_degrees == 90 || placing.rotate_degrees == 270;
    // The drawing as it lies once turned, at its scale.
    double drawn_w = (turned ? height_mm : width_mm) * placing.scale;
    double drawn_h = (turned ? width_mm : height_mm) * placing.scale;

    double page_w = kPlotterWidthMm;
    double page_h = kPlotterHeightMm;
    if (placing.page_mm) {
        double shorter = std::fmin(placing.page_mm->first, placing.page_mm->second);
        double longer = std::fmax(placing.page_mm->first, placing.page_mm->second);
        using Orientation = Placing::Orientation;
        switch (placing.orientation) {
            case Orientation::portrait:
                page_w = shorter;
                page_h = longer;
                break;
            case Orientation::landscape:
                page_w = longer;
                page_h = shorter;
                break;
            case Orientation::automatic:
                page_w = placing.page_mm->first;
                page_h = placing.page_mm->second;
                if (placing.fit) {
                    bool across = drawn_w > drawn_h;
                    page_w = across ? longer : shorter;
                    page_h = across ? shorter : longer;
                }
                break;
        }
    }
    double room_w = std::fmax(0, page_w - 2 * placing.margin_mm);
    double room_h = std::fmax(0, page_h - 2 * placing.margin_mm);
    double scale = placing.scale;
    if (placing.fit && drawn_w > 0 && drawn_h > 0 && (drawn_w > room_w || drawn_h > room_h)) {
        double down = std::fmin(room_w / drawn_w, room_h / drawn_h);
        scale *= down;
        drawn_w *= down;
        drawn_h *= down;
    }
    double left = placing.margin_mm;
    double bottom = placing.margin_mm;
    if (placing.centre) {
        left = (page_w - drawn_w) / 2;
        bottom = (page_h - drawn_h) / 2;
    }

    // The drawing's units to millimetres with the y axis up from its lower left corner, then
    // turned about that corner and moved so that the turned drawing's lower left corner is
    // there again, then scaled and put in its place.
    const double k = scale;
    Matrix up{1 / kUnitsPerMm, 0, 0, -1 / kUnitsPerMm, 0, height_mm};
    Matrix turn;
    switch (placing.rotate_degrees) {
        case 90:
            turn = {0, 1, -1, 0, height_mm, 0};
            break;
        case 180:
            turn = {-1, 0, 0, -1, width_mm, height_mm};
            break;
        case 270:
            turn = {0, -1, 1, 0, 0, width_mm};
            break;
        default:
            break;
    }
    Matrix put{k * kUnitsPerMm, 0, 0, k * kUnitsPerMm, left * kUnitsPerMm, bottom * kUnitsPerMm};
    placed.to_plotter = put * turn * up;
    placed.page = {0, 0, page_w * kUnitsPerMm, page_h * kUnitsPerMm};
    placed.page_width_mm = page_w;
    placed.page_height_mm = page_h;
    placed.page_named = placing.page_mm.has_value();
    placed.scale = scale;
    placed.width_mm = drawn_w;
    placed.height_mm = drawn_h;
    return placed;
}

}  // namespace zmf::svg
