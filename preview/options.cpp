// The preview's command line.
#include "preview/options.hpp"

#include <cstdlib>

namespace rdgl {

namespace {

// A colour goes into the SVG as it is, so only characters of colour names and #rrggbb pass.
bool valid_colour(std::string_view c) {
    if (c.empty() || c.size() > 32) {
        return false;
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
        char ch = c[i];
        bool ok = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ||
                  (ch >= 'A' && ch <= 'Z') || (ch == '#' && i == 0);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool parse_mm(std::string_view text, double& mm) {
    std::string s(text);
    char* end = nullptr;
    mm = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && mm > 0 && mm <= 100;
}

// "N=VALUE" with N from 1 to 8.
bool parse_pen_value(std::string_view text, std::size_t& pen, std::string_view& value) {
    std::size_t eq = text.find('=');
    if (eq != 1 || text[0] < '1' || text[0] > '8') {
        return false;
    }
    pen = static_cast<std::size_t>(text[0] - '0');
    value = text.substr(2);
    return true;
}

}  // namespace

std::string parse_options(const std::vector<std::string_view>& args, PreviewOptions& options) {
    std::vector<std::string_view> operands;
    bool landscape = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        auto value = [&]() -> std::string_view { return i + 1 < args.size() ? args[++i] : ""; };
        if (a == "--travel") {
            options.picture.show_travel = true;
        } else if (a == "--stats") {
            options.stats = true;
        } else if (a == "--landscape") {
            landscape = true;
        } else if (a == "--portrait") {
            landscape = false;
        } else if (a == "--page") {
            std::string_view size = value();
            if (size == "A4" || size == "a4") {
                options.picture.page_mm = {210, 297};
            } else if (size == "A3" || size == "a3") {
                options.picture.page_mm = {297, 420};
            } else if (size == "A2" || size == "a2") {
                options.picture.page_mm = {420, 594};
            } else {
                return "rdgl2svg: unknown page size '" + std::string(size) + "'\n";
            }
        } else if (a == "--width") {
            double mm = 0;
            if (!parse_mm(value(), mm)) {
                return "rdgl2svg: --width takes a width in millimetres\n";
            }
            for (PenStyle& pen : options.picture.pens) {
                pen.width_mm = mm;
            }
        } else if (a == "--pen" || a == "--pen-width") {
            std::size_t pen = 0;
            std::string_view v;
            double mm = 0;
            if (!parse_pen_value(value(), pen, v)) {
                return "rdgl2svg: " + std::string(a) + " takes N=VALUE with a pen N from 1 to 8\n";
            }
            if (a == "--pen") {
                if (!valid_colour(v)) {
                    return "rdgl2svg: '" + std::string(v) + "' is no colour\n";
                }
                options.picture.pens[pen].color = std::string(v);
            } else if (parse_mm(v, mm)) {
                options.picture.pens[pen].width_mm = mm;
            } else {
                return "rdgl2svg: --pen-width takes N=MM\n";
            }
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return "rdgl2svg: unknown option '" + std::string(a) + "'\n";
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 2) {
        return std::string(kUsage);
    }
    if (landscape && options.picture.page_mm) {
        std::swap(options.picture.page_mm->first, options.picture.page_mm->second);
    }
    options.input = std::string(operands[0]);
    options.output = std::string(operands[1]);
    return "";
}

}  // namespace rdgl
