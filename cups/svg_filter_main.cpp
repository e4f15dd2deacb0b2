// zmf2rd-svg: the print queue's filter from an SVG drawing to the plotter stream. The spooler
// runs it as "zmf2rd-svg job-id user title copies options [file]"; it converts the drawing
// as svg2rd does, on the job's page (PageSize: the queue's sizes), with the job's svg2rd
// options by their names (fit, centre, rotate, margin, scale, pen-map, fill, hatch-spacing,
// hatch-angle, tolerance), the pens' colours of pen-colors and the width of pen-width, its
// paths ordered unless the job says optimise=no, and writes the stream on the standard
// output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cups/filter_start.hpp"
#include "cups/job_settings.hpp"
#include "io/byte_sink.hpp"
#include "io/exit_status.hpp"
#include "io/input_file.hpp"
#include "io/whole_file.hpp"
#include "svg/conversion.hpp"
#include "svg/options.hpp"
#include "svg/report.hpp"

namespace {

// The plotter's page sizes of the queue's description, in svg2rd's words.
std::optional<std::string> page_of(const std::string& name) {
    if (name == "A4" || name == "A3" || name == "A2") {
        return name;
    }
    if (name == "A1") {
        return std::string("594x841");
    }
    return std::nullopt;
}

// "black,red,#00a000": pens 1, 2, 3... in order, as the pen table names them, each with the
// width given.
std::string pen_table_of(const std::string& colours, const std::string& width) {
    std::string table;
    int pen = 0;
    std::size_t from = 0;
    while (from <= colours.size() && pen < 8) {
        std::size_t comma = colours.find(',', from);
        std::string colour =
            colours.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        ++pen;
        if (!colour.empty()) {
            if (!table.empty()) {
                table += ',';
            }
            table += std::to_string(pen);
            table += '=';
            table += colour;
            table += '/';
            table += width;
        }
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return table;
}

// Converts the job's drawing with its options and writes the stream on the standard output.
int plot_drawing(const zmf::cups::FilterJob& job, zmf::io::ByteSink& err) {
    const zmf::cups::JobSettings& settings = *job.settings;
    zmf::svg::CommandLine options;
    std::string page_name = settings.job_value("PageSize")
                                .value_or(settings.job_value("media").value_or(
                                    settings.value("PageSize").value_or("A4")));
    page_name = page_name.substr(0, page_name.find(','));
    std::optional<std::string> page = page_of(page_name);
    if (!page) {
        return zmf::cups::refuse_job(
            err, "PageSize=" + page_name + ": the choices are A4, A3, A2 and A1");
    }
    zmf::io::Status set = zmf::svg::set_svg_option("page", *page, options);
    if (std::optional<std::string> landscape = settings.job_value("landscape");
        set.ok() && landscape && *landscape != "false" && *landscape != "no") {
        set = zmf::svg::set_svg_option("orientation", "landscape", options);
    }
    if (set.ok() && settings.job_value("fit-to-page")) {
        set = zmf::svg::set_svg_option("fit", "", options);
    }
    for (const char* name : {"fit", "centre"}) {
        std::optional<std::string> v = settings.job_value(name);
        if (set.ok() && v && *v != "no" && *v != "false") {
            set = zmf::svg::set_svg_option(name, "", options);
        }
    }
    for (const char* name : {"rotate", "margin", "scale", "pen-map", "fill", "hatch-spacing",
                             "hatch-angle", "tolerance"}) {
        if (std::optional<std::string> v = settings.job_value(name); set.ok() && v) {
            set = zmf::svg::set_svg_option(name, *v, options);
        }
    }
    std::string width = settings.value("pen-width").value_or("0.3");
    std::string colours = settings.value("pen-colors")
                              .value_or("black,red,#00a000,blue,magenta,#00c0c0,#e0c000,#8b4513");
    if (set.ok()) {
        set = zmf::svg::set_svg_option("pens", pen_table_of(colours, width), options);
    }
    std::optional<std::string> optimise = settings.job_value("optimise");
    options.request.optimise = !(optimise && (*optimise == "no" || *optimise == "false"));
    if (!set.ok()) {
        return zmf::cups::refuse_job(err, set.message());
    }
    zmf::svg::settle_pens(options);

    std::string document;
    zmf::io::InputFile input;
    zmf::io::StandardInput standard{nullptr, 0, job.stdin_closed};
    if (zmf::io::Status read =
            zmf::io::read_whole_input("zmf2rd-svg", job.input, standard, input, document);
        !read.ok()) {
        std::string message = read.message();
        return zmf::cups::refuse_job(err, message.substr(0, message.find_last_not_of('\n') + 1));
    }
    options.request.document = document;
    // A spooled file's folder is the spooler's: nothing beside it is the drawing's.
    options.request.base_file.clear();
    zmf::io::Result<zmf::svg::SvgResult> converted = zmf::svg::convert_svg(options.request);
    if (!converted.ok()) {
        return zmf::cups::refuse_job(err, "the drawing cannot be plotted: " + converted.message());
    }
    for (std::string line : zmf::svg::warning_lines(job.title, converted.value())) {
        // "svg2rd: 'TITLE': what": the job is named by the spooler.
        line.erase(0, line.find("': ") + 3);
        err.write("WARNING: " + line);
    }
    zmf::cups::warn_of_copies(job, err);
    if (!zmf::io::write_standard_output({}, converted->stream)) {
        return zmf::cups::refuse_job(err,
                                     "cannot write the plot: " + std::string(std::strerror(errno)));
    }
    return zmf::io::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    return zmf::cups::run_filter("zmf2rd-svg", argc, argv, plot_drawing);
}
