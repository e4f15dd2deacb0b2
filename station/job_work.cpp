// A job's heavy work: its stream, its optimisation, its picture and figures.
#include "station/job_work.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "driver/run.hpp"
#include "io/byte_source.hpp"
#include "io/durable_file.hpp"
#include "io/message_sink.hpp"
#include "io/temporary_file.hpp"
#include "optimise/optimiser.hpp"
#include "preview/run.hpp"
#include "rdgl/stream_parser.hpp"
#include "requests/job_options.hpp"
#include "station/config.hpp"
#include "station/problems.hpp"
#include "station/svg_jobs.hpp"
#include "station/upload_content.hpp"
#include "units/plotter_units.hpp"
#if ZMF_HAVE_CAIRO
#include "preview/cairo_writer.hpp"
#endif

namespace zmf::station {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// Messages of a run that the work does not pass on as they come: its result carries the one
// that matters.
class Unsaid final : public zmf::io::MessageSink {
  public:
    void say(zmf::io::Severity, std::string_view) override {}
};

// Strips newlines and carriage returns from the end only, so "no such file\r\n" becomes "no such
// file"; a line break inside the text stays.
std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The failure form of a work's result: ok is false and the problem travels as text from kept_text,
// which problem_in turns back with read_problem.
json::object failed(const Problem& problem) {
    json::object out;
    out["ok"] = false;
    out["problem"] = kept_text(problem);
    return out;
}

// The figures of the preview, in metres and seconds; for an optimised stream, those of the
// stream as converted too.
std::string statistics_json(const rdgl::PlotStatistics& s,
                            const std::optional<optimise::OptimiseResult>& optimised,
                            const std::optional<SvgConverted>& drawing) {
    // Slot 0 of pen_down holds the length drawn with no pen selected, so the pens start at 1 and
    // slot 0 is reported apart, outside the total. With pen_down {10, 0, 30, 20} the object gets
    // keys "2" and "3", the total is 50 and the length without a pen 10, each then divided into
    // metres.
    json::object pens;
    double total = 0;
    for (std::size_t pen = 1; pen < s.pen_down.size(); ++pen) {
        if (s.pen_down[pen] != 0) {
            pens[std::to_string(pen)] = s.pen_down[pen] / zmf::units::kPlotterUnitsPerMetre;
        }
        total += s.pen_down[pen];
    }
    json::object out;
    out["pen_down_m"] = std::move(pens);
    out["pen_down_without_pen_m"] =
        s.pen_down.empty() ? 0.0 : s.pen_down[0] / zmf::units::kPlotterUnitsPerMetre;
    out["pen_down_total_m"] = total / zmf::units::kPlotterUnitsPerMetre;
    out["pen_up_m"] = s.pen_up / zmf::units::kPlotterUnitsPerMetre;
    out["pen_changes"] = s.pen_changes;
    out["labels"] = s.labels;
    out["skipped"] = s.skipped;
    out["seconds"] = s.seconds();
    // The key as_written is there only when this run optimised the stream; the figures above it
    // are then those of the optimised stream, and these the ones from before.
    if (optimised) {
        const rdgl::PlotStatistics& written = optimised->before.statistics;
        json::object before;
        before["seconds"] = written.seconds();
        before["pen_changes"] = written.pen_changes;
        before["pen_up_m"] = written.pen_up / zmf::units::kPlotterUnitsPerMetre;
        out["as_written"] = std::move(before);
    }
    if (drawing) {
        out["colours"] = drawing->colours;
        out["left_out"] = drawing->left_out;
    }
    return json::serialize(out);
}

// The colours an SVG job's owner set to pens, as kept in its folder; empty for none.
std::string read_pen_map_file(const std::string& folder) {
    // Only the first line counts. A file that is missing or cannot be opened leaves the string
    // empty, the same as no colours set.
    std::ifstream in(folder + "/pen-map");
    std::string map;
    std::getline(in, map);
    return map;
}

// The converted stream in folder reordered by the optimiser: the optimised one takes the
// name stream.rd, and the stream as converted is kept as written.rd. stream.rd is there at
// every moment, whole, as converted or as optimised: the converted one gets its second name
// (written.rd) first, and the optimised one, written beside it and on the disk, replaces it
// in one step. Where the optimiser keeps the stream as it was (it would not draw the same),
// nothing changes (no result). A file that cannot be read or written is a failure.
zmf::io::Result<std::optional<optimise::OptimiseResult>> optimise_kept_stream(
    const std::string& folder, const rdgl::PenTable& pens) {
    std::string stream = folder + "/stream.rd";
    std::string written = folder + "/written.rd";
    std::ifstream in(stream, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without the end-of-file bit, and is
    // caught here before the optimiser is given an empty stream.
    if (!in.good() && !in.eof()) {
        return zmf::io::Status::failure("the stream cannot be read to be optimised");
    }
    optimise::OptimiseResult result = optimise::optimise_stream(bytes, {.pens = pens});
    // Success with an empty optional: the caller goes on with stream.rd as converted, and
    // written.rd is not touched.
    if (result.kept_as_written) {
        return std::optional<optimise::OptimiseResult>();
    }
    zmf::io::ReplacementFile out;
    int error = out.open(stream, zmf::io::mode_for_replacement(stream));
    std::FILE* file = error == 0 ? out.stream() : nullptr;
    if (error == 0) {
        // Cleared so that an errno found below belongs to these calls; where they fail without
        // setting one, EIO stands in, since an error of 0 would read as success.
        errno = 0;
        if (file == nullptr ||
            std::fwrite(result.stream.data(), 1, result.stream.size(), file) !=
                result.stream.size() ||
            std::fflush(file) != 0) {
            error = errno != 0 ? errno : EIO;
        }
    }
    bool linked = false;
    if (error == 0) {
        // link does not replace an existing name but fails with EEXIST. An old written.rd can
        // still be here, for instance when a metafile or drawing that was optimised before is
        // converted again.
        unlink(written.c_str());  // left by an earlier attempt, if any
        // A hard link, not a copy: both names lead to the same file until the commit puts the new
        // file under stream.rd, and written.rd then still leads to the converted bytes. Linking
        // after the commit would keep the optimised stream under both names.
        linked = link(stream.c_str(), written.c_str()) == 0;
        error = linked ? 0 : errno;
    }
    if (error == 0) {
        error = out.commit_durably();
    }
    if (error != 0) {
        // Without the optimised stream in place, written.rd must not stay: convert_job takes its
        // presence as the sign that the stream as converted was set aside.
        if (linked) {
            unlink(written.c_str());
        }
        return zmf::io::Status::failure(std::string("the optimised stream cannot be kept: ") +
                                        std::strerror(error));
    }
    return std::optional<optimise::OptimiseResult>(std::move(result));
}

// True only for a regular file. An error while looking, such as a folder that is not there, counts
// as absent and does not throw.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The plotter's pen table in a work's JSON, whole: each pen's colour, width and speeds, the
// pen-up speed and the pen-change time. Numbers go through JSON exactly.
json::object pen_table_json(const rdgl::PenTable& table) {
    // The pens go out in table order with no number of their own; pen_table_of puts them back by
    // position, so the order must be kept.
    json::array pens;
    for (const rdgl::Pen& pen : table.pens) {
        json::object one;
        one["colour"] = pen.color;
        one["width_mm"] = pen.width_mm;
        one["speed"] = pen.speed_cm_s;
        one["max_speed"] = pen.max_speed_cm_s;
        pens.push_back(std::move(one));
    }
    json::object out;
    out["pens"] = std::move(pens);
    out["pen_up_speed"] = table.pen_up_speed_cm_s;
    out["pen_change_seconds"] = table.pen_change_seconds;
    return out;
}

// Leaves the target as it was when the key is missing or not a number, which is how defaults
// survive. Whole numbers are taken too: 1 reads as 1.0.
void read_number(const json::object& o, const char* name, double& into) {
    if (const json::value* v = o.if_contains(name); v != nullptr && v->is_number()) {
        into = v->to_number<double>();
    }
}

// The pens with the colours their table named, in a work's JSON.
json::object named_pens_json(const preview::NamedPens& pens) {
    // The names are added to the same object as the table, as arrays that run parallel to it, so
    // pen_table_of can read either form and ignores the extra keys.
    json::object out = pen_table_json(pens.table);
    json::array named;
    for (const std::string& colour : pens.named_colours) {
        named.emplace_back(colour);
    }
    out["named_colours"] = std::move(named);
    json::array speeds;
    for (bool speed : pens.named_speeds) {
        speeds.emplace_back(speed);
    }
    out["named_speeds"] = std::move(speeds);
    return out;
}

// The table pen_table_json wrote; what is missing keeps the defaults.
rdgl::PenTable pen_table_of(const json::object& work) {
    rdgl::PenTable table;
    // The key pens occurs twice, one inside the other: the outer one is the whole table object,
    // the inner one its array of pens.
    const json::value* given = work.if_contains("pens");
    if (given == nullptr || !given->is_object()) {
        return table;
    }
    const json::object& o = given->as_object();
    if (const json::value* pens = o.if_contains("pens"); pens != nullptr && pens->is_array()) {
        std::size_t n = 0;
        for (const json::value& one : pens->as_array()) {
            // Reading stops at the table's own size, so a longer array cannot write past it, and
            // at the first entry that is not an object; the slots after that keep their defaults.
            if (n == table.pens.size() || !one.is_object()) {
                break;
            }
            rdgl::Pen& pen = table.pens[n++];
            const json::object& p = one.as_object();
            if (const json::value* c = p.if_contains("colour"); c != nullptr && c->is_string()) {
                pen.color = std::string(c->as_string());
            }
            read_number(p, "width_mm", pen.width_mm);
            read_number(p, "speed", pen.speed_cm_s);
            read_number(p, "max_speed", pen.max_speed_cm_s);
        }
    }
    read_number(o, "pen_up_speed", table.pen_up_speed_cm_s);
    read_number(o, "pen_change_seconds", table.pen_change_seconds);
    return table;
}

// The inverse of named_pens_json. Names and speeds start from the defaults of NamedPens and are
// filled by position, never beyond the size these lists have there.
preview::NamedPens named_pens_of(const json::object& work) {
    preview::NamedPens pens{pen_table_of(work), {}, {}};
    const json::value* given = work.if_contains("pens");
    const json::value* named = given != nullptr && given->is_object()
                                   ? given->as_object().if_contains("named_colours")
                                   : nullptr;
    if (named != nullptr && named->is_array()) {
        std::size_t n = 0;
        for (const json::value& colour : named->as_array()) {
            if (n == pens.named_colours.size()) {
                break;
            }
            if (colour.is_string()) {
                pens.named_colours[n] = std::string(colour.as_string());
            }
            // Counted even when the entry is not a string, so that a bad entry costs only its own
            // slot and the later colours stay with their pens.
            ++n;
        }
    }
    // A work written before speeds were named names none.
    const json::value* speeds = given != nullptr && given->is_object()
                                    ? given->as_object().if_contains("named_speeds")
                                    : nullptr;
    if (speeds != nullptr && speeds->is_array()) {
        std::size_t n = 0;
        for (const json::value& speed : speeds->as_array()) {
            if (n == pens.named_speeds.size()) {
                break;
            }
            // Anything but a true boolean counts as a speed not named.
            pens.named_speeds[n++] = speed.is_bool() && speed.as_bool();
        }
    }
    return pens;
}

preview::PictureOptions pictures_of(const rdgl::PenTable& pens) {
    preview::PictureOptions picture;
    picture.pens = pens;
    return picture;
}

}  // namespace

// Written for conversion_work_of to read back, so a key changed here must change there too. The
// key work tells this kind of work from a picture, whose JSON says "picture".
json::object work_json(const ConversionWork& work) {
    json::object out;
    out["work"] = "convert";
    out["folder"] = work.folder;
    out["kind"] = name_of(work.kind);
    // An array of pairs and not an object, because the options are a list whose order matters and
    // in which a name could come twice; an object would keep one value for each name.
    json::array options;
    for (const auto& [name, value] : work.options) {
        options.push_back(json::array{json::string(name), json::string(value)});
    }
    out["options"] = std::move(options);
    out["pens"] = named_pens_json(work.pens);
    out["as_written"] = work.as_written;
    return out;
}

namespace {

// A missing key and a value of another type both give the empty string, so callers cannot tell
// these from a text that is empty.
std::string text_at(const json::object& o, const char* name) {
    const json::value* v = o.if_contains(name);
    return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Only a real true counts. A result without ok is therefore read as a failure by problem_in.
bool flag_at(const json::object& o, const char* name) {
    const json::value* v = o.if_contains(name);
    return v != nullptr && v->is_bool() && v->as_bool();
}

}  // namespace

// Reads leniently: a missing or mistyped field keeps its default or becomes empty, and no error is
// reported here.
ConversionWork conversion_work_of(const json::object& o) {
    ConversionWork work;
    work.folder = text_at(o, "folder");
    std::string kind = text_at(o, "kind");
    // The words must match what name_of gives for these kinds. Anything else, a missing kind
    // included, becomes a metafile.
    work.kind = kind == "stream" ? JobKind::stream
                : kind == "svg"  ? JobKind::svg
                                 : JobKind::metafile;
    if (const json::value* options = o.if_contains("options"); options && options->is_array()) {
        for (const json::value& pair : options->as_array()) {
            // An entry that is not exactly two strings is dropped, and the others keep their
            // order.
            if (pair.is_array() && pair.as_array().size() == 2 && pair.as_array()[0].is_string() &&
                pair.as_array()[1].is_string()) {
                work.options.emplace_back(std::string(pair.as_array()[0].as_string()),
                                          std::string(pair.as_array()[1].as_string()));
            }
        }
    }
    work.pens = named_pens_of(o);
    work.as_written = flag_at(o, "as_written");
    return work;
}

// Made to be run again on the same folder after a cut: which files are there decides where
// stream.rd comes from. New streams are written as stream.part and renamed once whole, then
// optimised if asked, drawn and synced. Each failure returns as a result with its problem, and the
// steps are announced through step as they begin.
json::object convert_job(const ConversionWork& work, const StepSink& step) {
    const std::string& folder = work.folder;
    std::string stream = folder + "/stream.rd";
    std::string written = folder + "/written.rd";
    zmf::requests::CheckedJobOptions checked = zmf::requests::check_job_options(work.options);
    if (!checked.faults.empty()) {
        return failed({"failed", {}, zmf::requests::faults_message(checked.faults)});
    }
    std::error_code ec;
    step("convert");
    bool have_stream = false;
    std::optional<SvgConverted> drawing;  // a drawing's colours and what it left out
    // An uploaded stream was renamed from upload on its first run, so written.rd is the one
    // unoptimised copy left; starting from it keeps the optimiser from working on its own output.
    // Metafiles and drawings still have their upload and are converted afresh, unless the stream
    // as written is asked for, when written.rd spares the conversion.
    if (exists(written) && (work.as_written || work.kind == JobKind::stream)) {
        // The stream as converted, kept beside an optimised one (or beside one whose
        // optimisation was cut): back in its place.
        fs::rename(written, stream, ec);
        have_stream = !ec;
    } else if (work.as_written && exists(stream)) {
        have_stream = true;  // the optimisation never took its place
    } else if (work.kind == JobKind::metafile) {
        Unsaid unsaid;
        zmf::io::RunIo io(unsaid);
        io.stdin_closed = true;
        std::string partial = folder + "/stream.part";
        // The driver reports which step failed but not the errno, which is read after it returns.
        // Clearing it first keeps an older error from being named; if it is still 0, ENOSPC is
        // assumed.
        errno = 0;
        zmf::driver::ConversionRequest request{folder + "/upload", partial, checked.settings};
        zmf::driver::ConversionResult converted = zmf::driver::convert(request, io);
        if (converted.status != 0) {
            if (converted.failure == zmf::driver::ConversionFailure::output_open ||
                converted.failure == zmf::driver::ConversionFailure::output_write) {
                // The station's own disk, not the metafile: full, most likely.
                int error = errno != 0 ? errno : ENOSPC;
                return failed(keeping_problem(std::string("the stream cannot be kept: ") +
                                              std::strerror(error)));
            }
            // Any other failure is put down to the metafile, with the kind of failure and the
            // converter's message.
            return failed(metafile_problem(converted.failure, one_line(converted.message)));
        }
        // Checked while the stream still has its partial name, so a conversion that draws nothing
        // never becomes stream.rd.
        if (!stream_may_draw(partial)) {
            fs::remove(partial, ec);
            return failed({"draws_nothing", {}, std::string(kDrawsNothing)});
        }
        fs::rename(partial, stream, ec);
        have_stream = !ec;
    } else if (work.kind == JobKind::svg) {
        // The upload stays: its colours may be set to other pens and it converted again.
        std::string partial = folder + "/stream.part";
        zmf::io::Result<SvgConverted> converted =
            convert_svg_job(folder + "/upload", partial, work.pens, read_pen_map_file(folder));
        if (!converted.ok()) {
            // The converter's wording decides the problem: a message that begins with "cannot read
            // it" means the file could not be read, any other that it could not be drawn. Changing
            // that wording in the converter means changing it here.
            bool unreadable = converted.message().rfind("cannot read it", 0) == 0;
            return failed(
                {unreadable ? "svg_unreadable" : "svg_undrawable", {}, converted.message()});
        }
        if (!stream_may_draw(partial)) {
            fs::remove(partial, ec);
            return failed({"draws_nothing", {}, std::string(kDrawsNothing)});
        }
        drawing = std::move(converted.value());
        fs::rename(partial, stream, ec);
        have_stream = !ec;
    } else if (exists(folder + "/upload")) {
        // An uploaded stream needs no conversion, only the name. This uses up the upload, so a
        // second run finds none and takes the branch below.
        fs::rename(folder + "/upload", stream, ec);
        have_stream = !ec;
    } else {
        have_stream = exists(stream);  // taken in already, before a cut
    }
    // ec holds the reason when a rename failed. It is clear when no rename was tried and stream.rd
    // was simply not found, hence the second wording.
    if (!have_stream) {
        std::string why = "the stream cannot be kept: " + (ec ? ec.message() : "it is gone");
        return failed(keeping_problem(why));
    }
    std::optional<optimise::OptimiseResult> optimised;
    // A wish for the stream as written overrides the optimise option, which may still stand in the
    // job's options.
    if (checked.optimise && !work.as_written) {
        step("optimise");
        zmf::io::Result<std::optional<optimise::OptimiseResult>> kept =
            optimise_kept_stream(folder, work.pens.table);
        if (!kept.ok()) {
            return failed(keeping_problem(kept.message()));
        }
        // Stays empty where the optimiser kept the stream as it was, and the figures then have no
        // as_written part.
        optimised = std::move(kept.value());
    }
    step("preview");
    Unsaid unsaid;
    zmf::io::RunIo io(unsaid);
    io.stdin_closed = true;
    io.stdout_closed = true;
    preview::PreviewOptions options;
    // Drawn after the optimiser has finished, so that picture and figures describe the stream that
    // will be plotted.
    options.input = stream;
    options.output = folder + "/preview.svg";
    options.picture = pictures_of(work.pens.table);
    preview::PreviewResult drawn = preview::draw_preview(options, io);
    if (drawn.status != 0) {
        // A picture that cannot be written is the station's trouble in keeping files; every other
        // failure is reported as a problem of the preview.
        if (drawn.failure == preview::PreviewFailure::output) {
            return failed(keeping_problem(one_line(drawn.message)));
        }
        return failed(preview_problem(one_line(drawn.message)));
    }
    step("keep");
    // The files are on the disk before the row that calls the job ready: after a power cut,
    // a ready job has its whole stream and picture.
    int error = zmf::io::sync_file(stream);
    // Each sync runs only if those before it succeeded, so the first error is the one reported.
    // The folder comes last: the contents reach the disk before the names that the renames gave
    // them.
    error = error != 0 ? error : zmf::io::sync_file(folder + "/preview.svg");
    error = error != 0 ? error : zmf::io::sync_folder_of(stream);
    if (error != 0) {
        return failed(
            keeping_problem(std::string("the stream cannot be kept: ") + std::strerror(error)));
    }
    json::object out;
    out["ok"] = true;
    // The cast matters to conversion_result_of, which accepts only a signed 64-bit value; an
    // unsigned one handed over directly would be read as 0.
    out["total"] = static_cast<int64_t>(fs::file_size(stream, ec));
    // Kept as text within the JSON, not as a nested object, since the job's row stores the figures
    // as text.
    out["statistics"] = statistics_json(drawn.statistics, optimised, drawing);
    out["optimised"] = optimised.has_value() || exists(written);
    return out;
}

// The counterpart of picture_work_of. Its pens are the bare table without the named colours and
// speeds, which drawing does not use.
json::object work_json(const PictureWork& work) {
    json::object out;
    out["work"] = "picture";
    out["folder"] = work.folder;
    out["file"] = work.file;
    out["title"] = work.title;
    out["pens"] = pen_table_json(work.pens);
    out["max_pixels"] = work.max_pixels;
    return out;
}

PictureWork picture_work_of(const json::object& o) {
    PictureWork work;
    work.folder = text_at(o, "folder");
    work.file = text_at(o, "file");
    work.title = text_at(o, "title");
    work.pens = pen_table_of(o);
    // Without a number here the limit keeps the default of PictureWork.
    if (const json::value* most = o.if_contains("max_pixels"); most && most->is_number()) {
        work.max_pixels = most->to_number<uint64_t>();
    }
    return work;
}

// Draws the folder's stream.rd into the file named by the work. Only a file called exactly
// picture.png is measured first and shrunk to the pixel limit; other names are drawn at full size
// with a scale of 1.
json::object draw_picture(const PictureWork& work, const StepSink& step) {
    std::string stream = work.folder + "/stream.rd";
    preview::PreviewOptions options;
    options.input = stream;
    options.output = work.folder + "/" + work.file;
    options.picture = pictures_of(work.pens);
    bool png = work.file == "picture.png";
    double scale = 1;
#if ZMF_HAVE_CAIRO
    if (png) {
        // The drawing's extent first (one reading, in fixed memory), for the picture's size.
        step("measure");
        int fd = open(stream.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return failed(
                keeping_problem(std::string("the stream cannot be read: ") + std::strerror(errno)));
        }
        zmf::io::FdSource source(fd);
        preview::ExtentSink extent(options.picture);
        rdgl::Plotter measuring(extent);
        bool read = rdgl::parse_stream(source, measuring);
        // Closed before the outcome is looked at, so that the failure return below does not leave
        // the descriptor open.
        close(fd);
        if (!read) {
            return failed(keeping_problem("the stream cannot be read"));
        }
        preview::Frame frame = preview::picture_frame(options.picture, extent.extent());
        // An inch is 25.4 mm, so this is pixels per millimetre: 254 dpi gives 10, and a frame of
        // 100 by 50 mm comes to 1000 by 500, or 500,000 pixels.
        double per_mm = options.render.dpi / 25.4;
        double pixels = frame.width_mm * per_mm * frame.height_mm * per_mm;
        if (pixels > static_cast<double>(work.max_pixels)) {
            // Both sides shrink by the same factor, so the area shrinks by its square, hence the
            // root. With a limit of 25 million and a picture of 100 million pixels the scale is
            // 0.5: half the width, half the height, a quarter of the pixels.
            scale = std::sqrt(static_cast<double>(work.max_pixels) / pixels);
            options.picture.page_mm = std::pair{frame.width_mm * scale, frame.height_mm * scale};
            // A smaller page alone would not shrink the drawing; fitting it to the page does,
            // while the dpi stays the same.
            options.picture.fit_to_page = true;
        }
    }
#endif
    step("draw");
    Unsaid unsaid;
    zmf::io::RunIo io(unsaid);
    io.stdin_closed = true;
    io.stdout_closed = true;
    options.render.title = work.title;
    preview::PreviewResult drawn = preview::draw_preview(options, io);
    if (drawn.status != 0) {
        return failed(preview_problem(one_line(drawn.message)));
    }
    json::object out;
    out["ok"] = true;
    // Tells whoever reads the result how far the picture was reduced; 1 means it was not.
    out["scale"] = scale;
    return out;
}

namespace {

// The problem of a work's result that says it failed, or none.
std::optional<Problem> problem_in(const json::object& result) {
    if (flag_at(result, "ok")) {
        return std::nullopt;
    }
    return read_problem(text_at(result, "problem"));
}

}  // namespace

// Reads what convert_job returned. The problem is looked for first, so total and statistics are
// taken only from a result that says ok.
std::variant<ConvertedJob, Problem> conversion_result_of(const json::object& result) {
    if (std::optional<Problem> problem = problem_in(result)) {
        return *problem;
    }
    ConvertedJob converted;
    const json::value* total = result.if_contains("total");
    // A missing or mistyped total becomes 0 and is not treated as a failure.
    converted.total = total != nullptr && total->is_int64() ? total->as_int64() : 0;
    converted.statistics = text_at(result, "statistics");
    return converted;
}

std::variant<DrawnPicture, Problem> picture_result_of(const json::object& result) {
    if (std::optional<Problem> problem = problem_in(result)) {
        return *problem;
    }
    // Success carries no data here: the picture itself is in the work's folder, under the name the
    // work gave.
    return DrawnPicture{};
}

}  // namespace zmf::station
