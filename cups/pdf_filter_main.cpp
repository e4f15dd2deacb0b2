// zmf2rd-pdf: the print queue's filter from a metafile or a plotter stream to a PDF, so that
// any printer prints a chart. The spooler runs it as "zmf2rd-pdf job-id user title copies
// options [file]"; it draws the file (or the standard input) as rdgl2svg draws it, with the
// plotter queue's job options (pens, pen-width, fill...) and pen-colors, on the job's page
// size, turned as the job asks or to the chart's shape, scaled down to fit where the chart is
// larger, or, with fit-to-page, scaled up or down to the page's printable area and centred,
// and writes the PDF on the standard output.
#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "cups/filter_start.hpp"
#include "cups/status_lines.hpp"
#include "io/byte_sink.hpp"
#include "io/exit_status.hpp"
#include "preview/run.hpp"
#include "requests/job_options.hpp"

namespace {

constexpr std::string_view kDefaultPage = "iso_a4_210x297mm";

// The job's page: its size in millimetres, as the preview's --page takes it, and its name in
// the queue's description (as "A3").
struct Page {
    std::string size;
    std::string name;
};

// The job's page (PageSize, or media), by the spooler's own table of media names; the
// queue's default where the job names none, else A4; nullopt for a name the table does not
// know.
std::optional<Page> page_of(const zmf::cups::JobSettings& settings) {
    // What the job itself asks for (PageSize, or media) beats the queue's default page.
    std::optional<std::string> name = settings.job_value("PageSize");
    if (!name) {
        name = settings.job_value("media");
    }
    if (!name) {
        name = settings.value("PageSize");
    }
    if (!name) {
        name = settings.value("media");
    }
    std::string wanted = name.value_or(std::string(kDefaultPage));
    // A media list ("A4,tray-1") names its size first.
    wanted = wanted.substr(0, wanted.find(','));
    pwg_media_t* media = pwgMediaForPPD(wanted.c_str());
    if (media == nullptr) {
        media = pwgMediaForPWG(wanted.c_str());
    }
    if (media == nullptr) {
        media = pwgMediaForLegacy(wanted.c_str());
    }
    if (media == nullptr || media->width <= 0 || media->length <= 0) {
        return std::nullopt;
    }
    // PWG sizes are in hundredths of a millimetre.
    char size[64];
    std::snprintf(size, sizeof size, "%.2fx%.2f", media->width / 100.0, media->length / 100.0);
    return Page{size, media->ppd != nullptr ? media->ppd : wanted};
}

// Whether the job asks for the chart to fill the page (lp -o fit-to-page, or the print
// dialog's print-scaling=fit); a failure where its value is none the filter knows.
zmf::io::Result<bool> fills_page(const zmf::cups::JobSettings& settings) {
    if (std::optional<std::string> scaling = settings.value("print-scaling")) {
        if (*scaling == "fit" || *scaling == "fill") {
            return true;
        }
        if (*scaling != "auto" && *scaling != "auto-fit" && *scaling != "none") {
            return zmf::io::Status::failure("print-scaling=" + *scaling +
                                            ": the choices are fit, fill, auto, auto-fit and none");
        }
    }
    std::optional<std::string> fit = settings.value("fit-to-page");
    if (!fit || *fit == "false" || *fit == "no" || *fit == "off") {
        return false;
    }
    if (*fit == "true" || *fit == "yes" || *fit == "on") {
        return true;
    }
    return zmf::io::Status::failure("fit-to-page=" + *fit + ": the choices are yes and no");
}

// The page's way for the preview: orientation-requested (3 and 6 upright, 4 and 5 across) or
// landscape (lp -o landscape) as the job asks; otherwise auto, which turns the page to a
// drawing wider than tall. nullopt for an orientation that is none of these.
std::optional<std::string> orientation_of(const zmf::cups::JobSettings& settings) {
    if (std::optional<std::string> requested = settings.value("orientation-requested")) {
        if (*requested == "3" || *requested == "6") {
            return "portrait";
        }
        if (*requested == "4" || *requested == "5") {
            return "landscape";
        }
        return std::nullopt;
    }
    std::optional<std::string> landscape = settings.value("landscape");
    if (landscape && *landscape != "false" && *landscape != "no" && *landscape != "off") {
        return "landscape";
    }
    return "auto";
}

// pen-colors=black,red,#00a000...: the colours of pens 1, 2, 3... in order, set as the
// preview's --pen sets them; a failure says why one cannot be drawn.
zmf::io::Status set_pen_colours(const std::string& colours, zmf::preview::PreviewOptions& options) {
    int pen = 0;
    std::size_t from = 0;
    while (from <= colours.size() && pen < 8) {
        std::size_t comma = colours.find(',', from);
        std::string colour =
            colours.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        ++pen;
        if (!colour.empty()) {
            if (zmf::io::Status set = zmf::preview::set_pen_colour(pen, colour, options.picture);
                !set.ok()) {
                return zmf::io::Status::failure("pen-colors: " + set.message());
            }
        }
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return {};
}

// The job drawn as a PDF on its page, on the standard output.
int draw_job(const zmf::cups::FilterJob& job, zmf::io::ByteSink& err) {
    const zmf::cups::JobSettings& settings = *job.settings;
    // A value with a blank in it is refused, as this filter has always refused it (the
    // converter's options once reached the preview as one text of words, where it would have
    // been read as more options than the job gave).
    std::optional<std::string> blank_value;
    zmf::io::Result<zmf::requests::ConverterOptions> mapped =
        zmf::requests::converter_options([&](std::string_view name) -> std::optional<std::string> {
            std::optional<std::string> value = settings.value(name);
            if (value && value->find_first_of(" \t\n\r") != std::string::npos && !blank_value) {
                blank_value = std::string(name) + "=" + *value + ": a value has no blanks";
            }
            return value;
        });
    if (!mapped.ok()) {
        return zmf::cups::refuse_job(err, mapped.message());
    }
    if (blank_value) {
        return zmf::cups::refuse_job(err, *blank_value);
    }
    std::optional<Page> page = page_of(settings);
    if (!page) {
        return zmf::cups::refuse_job(err, "the job's page size is not one the spooler knows");
    }
    zmf::io::Result<bool> fill_page = fills_page(settings);
    if (!fill_page.ok()) {
        return zmf::cups::refuse_job(err, fill_page.message());
    }
    std::optional<std::string> orientation = orientation_of(settings);
    if (!orientation) {
        return zmf::cups::refuse_job(
            err, "orientation-requested=" + settings.value("orientation-requested").value_or("") +
                     ": the choices are 3 and 6 (portrait), 4 and 5 (landscape)");
    }
    // The preview's options as values: a PDF on the job's page, turned as the job asks, the
    // chart fitted to it, the converter's settings for a metafile.
    zmf::preview::PreviewOptions options;
    options.format = zmf::preview::PictureFormat::pdf;
    options.zmf_settings = mapped->settings;
    options.input = job.input;
    options.render.title = job.title;
    options.output = "-";
    zmf::io::Status set = zmf::preview::set_preview_option("page", page->size, options);
    if (set.ok()) {
        set = zmf::preview::set_preview_option("fit", "", options);
    }
    if (set.ok()) {
        set = zmf::preview::set_preview_option("orientation", *orientation, options);
    }
    if (std::optional<std::string> colours = settings.value("pen-colors"); set.ok() && colours) {
        set = set_pen_colours(*colours, options);
    }
    if (!set.ok()) {
        return zmf::cups::refuse_job(err, set.message());
    }
    // fit-to-page: the chart as large as the printable area holds it, centred.
    if (fill_page.value()) {
        options.picture.fill_page = true;
        if (std::optional<zmf::cups::JobSettings::Edges> edges =
                settings.unprintable_edges(page->name)) {
            constexpr double kMmPerPoint = 25.4 / 72;
            options.picture.unprintable_mm = {edges->left * kMmPerPoint,
                                              edges->bottom * kMmPerPoint,
                                              edges->right * kMmPerPoint, edges->top * kMmPerPoint};
        }
    }

    zmf::cups::ConverterStatus status_lines(err);
    zmf::io::RunIo io(status_lines);
    io.stdin_closed = job.stdin_closed;
    zmf::preview::PreviewResult result = zmf::preview::draw_preview(options, io);
    zmf::preview::release_font_caches();
    status_lines.finish();
    return result.status;
}

}  // namespace

int main(int argc, char** argv) {
    return zmf::cups::run_filter("zmf2rd-pdf", argc, argv, draw_job);
}
