// The pen table's reading, by the preview's own rules for each colour and width.
#include "preview/pen_table.hpp"

#include <utility>

#include "preview/options.hpp"

namespace zmf::preview {

// Lays a comma-separated list of pens, in order, over a copy of base, and returns the resulting
// table with a record of the colours and speeds the text itself named. Empty text gives base
// unchanged; the first entry that cannot be read ends the reading with its failure, and no table
// is returned.
zmf::io::Result<NamedPens> read_pen_table(std::string_view text, const rdgl::PenTable& base) {
    NamedPens table{base, {}};
    PictureOptions picture;
    picture.pens = base;
    while (!text.empty()) {
        std::size_t end = text.find(',');
        std::string_view pen = text.substr(0, end);
        std::size_t equals = pen.find('=');
        std::size_t slash = pen.find('/');
        std::string_view number = pen.substr(0, equals);
        if (equals == std::string_view::npos || number.size() != 1 || number[0] < '1' ||
            number[0] > '8') {
            std::string why(1, '\'');
            why += pen;
            why += "' is no N=COLOUR/MM/CM_S with a pen N from 1 to 8";
            return zmf::io::Status::failure(std::move(why));
        }
        int n = number[0] - '0';
        // In 2=red/0.5/30 the equals sign is at 1 and the slash at 5, so the colour is the 3
        // characters from 2; in 2=red it runs to the end.
        std::string_view colour =
            pen.substr(equals + 1, slash == std::string_view::npos ? std::string_view::npos
                                                                   : slash - equals - 1);
        // The preview's own reading says whether each colour and width can be drawn.
        if (!colour.empty()) {
            if (zmf::io::Status set = set_pen_colour(n, colour, picture); !set.ok()) {
                return set;
            }
            table.named_colours[static_cast<std::size_t>(n)] = std::string(colour);
        }
        if (slash != std::string_view::npos) {
            // The width, and after another slash the speed; an empty width before a speed
            // keeps the width.
            std::string_view rest = pen.substr(slash + 1);
            std::size_t second = rest.find('/');
            std::string_view width = rest.substr(0, second);
            // 1=//20 has an empty width before a speed, so the width is skipped; 1=red/ has no
            // second slash, so its empty width still goes to set_pen_width.
            if (second == std::string_view::npos || !width.empty()) {
                if (zmf::io::Status set = set_pen_width(n, width, picture); !set.ok()) {
                    return set;
                }
            }
            if (second != std::string_view::npos) {
                if (zmf::io::Status speed =
                        rdgl::set_pen_speed(picture.pens, n, rest.substr(second + 1));
                    !speed.ok()) {
                    return speed;
                }
                table.named_speeds[static_cast<std::size_t>(n)] = true;
            }
        }
        // The comma goes with its entry, so one at the very end adds no further pen.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    table.table = picture.pens;
    return table;
}

}  // namespace zmf::preview
