// What describes a plotter's pens.
#include "rdgl/pen_table.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "units/number_text.hpp"

namespace zmf::rdgl {

namespace {

// "0.01 to 10": a range as people read it.
std::string range(double lowest, double highest) {
    // %g drops needless zeros, so 10.0 reads as 10 in the message.
    char text[64];
    std::snprintf(text, sizeof text, "%g to %g", lowest, highest);
    return text;
}

// Pen 0 changes the whole array, entry 0 included, so pen numbers outside 1 to 8 follow the
// setting too. Any other number goes through PenTable::pen(), where one outside 1 to 8 lands on
// entry 0 alone. The status returned is always success, as the value was checked before.
template <typename Set>
zmf::io::Status set_each(PenTable& table, int pen, Set set) {
    if (pen == 0) {
        for (Pen& p : table.pens) {
            set(p);
        }
    } else {
        set(table.pen(pen));
    }
    return {};
}

// value is written only after the text has been read and found in range; on failure it keeps what
// it held. The setters that pass a field of the table directly rely on this.
zmf::io::Status read_into(std::string_view text, double lowest, double highest, const char* what,
                          double& value) {
    std::optional<double> v = read_decimal(text, lowest, highest);
    if (!v) {
        // Appended piece by piece: a literal joined to a temporary string gives the compiler
        // a false warning of overlapping copies.
        std::string message = "'";
        message.append(text).append("' is no ").append(what).append(" from ");
        message += range(lowest, highest);
        return zmf::io::Status::failure(message);
    }
    value = *v;
    return {};
}

}  // namespace

// Zero, negative numbers and those above 8 fall back to entry 0, so no number reaches outside the
// array.
const Pen& PenTable::pen(int number) const {
    return number >= 1 && number <= 8 ? pens[static_cast<std::size_t>(number)] : pens[0];
}

Pen& PenTable::pen(int number) {
    return number >= 1 && number <= 8 ? pens[static_cast<std::size_t>(number)] : pens[0];
}

// Entry 0 counts as well, even if no plot uses a pen number outside 1 to 8.
double PenTable::widest_mm() const {
    double widest = 0;
    for (const Pen& p : pens) {
        widest = std::max(widest, p.width_mm);
    }
    return widest;
}

std::optional<double> read_decimal(std::string_view text, double lowest, double highest) {
    return units::read_decimal(text, {.lowest = lowest, .highest = highest});
}

// The text is read into a local first, so a refused width leaves every pen as it was and its
// message goes back to the caller.
zmf::io::Status set_pen_width(PenTable& table, int pen, std::string_view mm) {
    double width = 0;
    zmf::io::Status read = read_into(mm, kMinWidthMm, kMaxWidthMm, "width in millimetres", width);
    return read.ok() ? set_each(table, pen, [&](Pen& p) { p.width_mm = width; }) : read;
}

// Sets only the limit; the pen's own speed is neither lowered to it nor compared with it here.
zmf::io::Status set_max_speed(PenTable& table, int pen, std::string_view cm_per_s) {
    double speed = 0;
    zmf::io::Status read = read_into(cm_per_s, kMinSpeed, kMaxSpeed, "speed in cm/s", speed);
    return read.ok() ? set_each(table, pen, [&](Pen& p) { p.max_speed_cm_s = speed; }) : read;
}

zmf::io::Status set_pen_speed(PenTable& table, int pen, std::string_view cm_per_s) {
    double speed = 0;
    zmf::io::Status read = read_into(cm_per_s, kMinSpeed, kMaxSpeed, "speed in cm/s", speed);
    return read.ok() ? set_each(table, pen, [&](Pen& p) { p.speed_cm_s = speed; }) : read;
}

// One value for the plotter and not one per pen, so it is read straight into the table.
zmf::io::Status set_pen_up_speed(PenTable& table, std::string_view cm_per_s) {
    return read_into(cm_per_s, kMinSpeed, kMaxSpeed, "speed in cm/s", table.pen_up_speed_cm_s);
}

// Zero is accepted here, unlike for widths and speeds, and makes pen changes cost no time.
zmf::io::Status set_pen_change_time(PenTable& table, std::string_view seconds) {
    return read_into(seconds, 0, kMaxPenChangeSeconds, "time in seconds", table.pen_change_seconds);
}

}  // namespace zmf::rdgl
