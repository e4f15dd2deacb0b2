// The generated drawings.
#include "tests/svg/generated_drawings.hpp"

#include <cmath>
#include <cstdio>
#include <random>

namespace zmf::test {

namespace {

// The decimal point follows the C locale: under one with a decimal comma the coordinate pairs
// would no longer read as pairs. Coordinates here are a few hundred at most, well within the 32
// characters.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// The viewBox repeats the size in millimetres, so one user unit is 1 mm and the generators count
// in millimetres. The svg element is left open; each generator closes it.
std::string head(int width_mm, int height_mm) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width_mm) +
           "mm\" height=\"" + std::to_string(height_mm) + "mm\" viewBox=\"0 0 " +
           std::to_string(width_mm) + " " + std::to_string(height_mm) + "\">\n";
}

// Polylines that follow a smooth field of directions, in three colours.
std::string flow_field() {
    // The engine's sequence for a seed is laid down by the C++ standard, the distributions'
    // arithmetic is not: another standard library may draw other lines.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(5, 195);
    std::uniform_real_distribution<double> down(5, 135);
    const char* colours[] = {"#1b4f72", "#c0392b", "#117a65"};
    std::string svg = head(200, 140);
    svg += "<g fill=\"none\" stroke-width=\"0.3\">\n";
    for (int line = 0; line < 300; ++line) {
        // The two initialisers run in order, x taking the first draw and y the next; swapping them
        // changes the whole drawing.
        double x = across(random), y = down(random);
        svg += "<polyline stroke=\"" + std::string(colours[line % 3]) + "\" points=\"";
        for (int step = 0; step < 40; ++step) {
            svg += number(x) + "," + number(y) + " ";
            // The direction depends on the place alone, so neighbouring lines run alike. Each step
            // is 1.2 mm long, 39 of them between 40 points: 46.8 mm. Nothing holds a line inside
            // the page.
            double angle = std::sin(x / 23) * 2 + std::cos(y / 17) * 1.5;
            x += std::cos(angle) * 1.2;
            y += std::sin(angle) * 1.2;
        }
        svg += "\"/>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

// Circles of growing radii on a grid.
std::string circle_grid() {
    std::string svg = head(180, 120);
    svg += "<g fill=\"none\" stroke=\"black\" stroke-width=\"0.3\">\n";
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 9; ++column) {
            // From 1 mm to 1 + 53 * 0.16 = 9.48 mm, still under half the grid's 20 mm, so
            // neighbours do not touch.
            double r = 1 + (row * 9 + column) * 0.16;
            svg += "<circle cx=\"" + number(10 + column * 20) + "\" cy=\"" + number(10 + row * 20) +
                   "\" r=\"" + number(r) + "\"/>\n";
        }
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

// One path of 5,000 points: a spiral.
std::string spiral() {
    std::string svg = head(150, 150);
    svg += "<path fill=\"none\" stroke=\"#8e44ad\" stroke-width=\"0.3\" d=\"M 75 75";
    for (int i = 1; i <= 5000; ++i) {
        // t ends at 100 radians, almost 16 turns, with a radius of 68 mm that stays inside the 75
        // mm from centre to edge.
        double t = i * 0.02;
        svg +=
            " L " + number(75 + t * 0.68 * std::cos(t)) + " " + number(75 + t * 0.68 * std::sin(t));
    }
    svg += "\"/>\n</svg>\n";
    return svg;
}

// Filled polygons over one another, by either fill rule, some with strokes.
std::string random_polygons() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> place(20, 140);
    std::uniform_real_distribution<double> size(5, 25);
    const char* colours[] = {"#e74c3c", "#3498db", "#f1c40f", "#2ecc71"};
    std::string svg = head(160, 160);
    for (int shape = 0; shape < 24; ++shape) {
        double cx = place(random), cy = place(random), r = size(random);
        int corners = 3 + shape % 5;
        svg += "<polygon fill=\"" + std::string(colours[shape % 4]) + "\" fill-rule=\"" +
               (shape % 2 ? "evenodd" : "nonzero") + "\"" +
               (shape % 3 == 0 ? " stroke=\"black\" stroke-width=\"0.3\"" : "") + " points=\"";
        for (int k = 0; k < corners; ++k) {
            // Odd shapes step twice the angle. With 5 or 7 corners the outline then crosses itself
            // as a star, whose middle is wound round twice and left empty by even-odd.
            double a = k * 2 * 3.141592653589793 / corners * (shape % 2 ? 2 : 1);
            svg += number(cx + r * std::cos(a)) + "," + number(cy + r * std::sin(a)) + " ";
        }
        svg += "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

// Lines 0.6 mm apart that bend round a circle, as plotter art does.
std::string dense_lines() {
    std::string svg = head(120, 120);
    svg += "<g fill=\"none\" stroke=\"black\" stroke-width=\"0.3\">\n";
    for (int line = 0; line < 180; ++line) {
        double y = 6 + line * 0.6;
        svg += "<path d=\"M 6 " + number(y);
        for (int step = 1; step <= 54; ++step) {
            double x = 6 + step * 2;
            double dx = x - 60, dy = y - 60;
            // At the centre the bend is 8 mm; about 24.5 mm away (the root of 600) it is down to 8
            // / e, some 2.9 mm.
            double bend = 8 * std::exp(-(dx * dx + dy * dy) / 600);
            svg += " L " + number(x) + " " + number(y - bend);
        }
        svg += "\"/>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace

// The coverage test looks these names up: all but random_polygons.svg are on its list of line-work
// held to 95 %, so a renamed drawing is measured against 98 %.
std::vector<std::pair<std::string, std::string>> generated_drawings() {
    return {{"flow_field.svg", flow_field()},
            {"circle_grid.svg", circle_grid()},
            {"spiral.svg", spiral()},
            {"random_polygons.svg", random_polygons()},
            {"dense_lines.svg", dense_lines()}};
}

}  // namespace zmf::test
