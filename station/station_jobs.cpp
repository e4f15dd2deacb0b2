// The station's jobs: an upload taken in as a job, its files and pictures, and the changes of
// a job that is not plotting (made ready again, converted again, moved, deleted).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "io/temporary_file.hpp"
#include "requests/job_options.hpp"
#include "station/problems.hpp"
#include "station/station.hpp"
#include "station/svg_jobs.hpp"
#include "station/upload_content.hpp"

namespace zmf::station {

namespace fs = std::filesystem;

namespace {

// The refusal carries the faults twice, joined into one message and as the list itself, so a
// caller can show the text or go through the faults one by one.
Refusal options_refused(const zmf::requests::CheckedJobOptions& checked) {
    return refused::OptionsRefused{zmf::requests::faults_message(checked.faults), checked.faults};
}

// Why the upload cannot become a job, from what it holds; nothing where it can.
std::optional<Refusal> content_refusal(UploadContent content, const std::string& upload) {
    if (content == UploadContent::empty) {
        return refused::UploadEmpty{};
    }
    // Refused apart from an empty upload, so the sender learns that the file did hold something
    // but nothing a pen could draw.
    if (content == UploadContent::draws_nothing) {
        return refused::DrawsNothing{};
    }
    std::error_code ec;
    // Asked before the size, so that where SVG is not built in, nobody is told to send a smaller
    // file that would be refused as well.
    if (content == UploadContent::svg && !svg_jobs_built()) {
        return refused::SvgNotRead{};
    }
    // The limit itself is allowed: a file of exactly kMostSvgBytes passes, one byte more is
    // refused.
    if (content == UploadContent::svg && fs::file_size(upload, ec) > kMostSvgBytes) {
        return refused::SvgTooLarge{kMostSvgBytes};
    }
    return std::nullopt;
}

// The text at path, replaced whole and on the disk before this returns.
zmf::io::Status keep_durably(const std::string& path, std::string_view text) {
    zmf::io::ReplacementFile file;
    int error = file.open(path, 0644);
    std::FILE* out = error == 0 ? file.stream() : nullptr;
    // Cleared so that the value read below comes from the writing alone. A null stream, or a short
    // write that sets no errno, leaves 0 here and is reported as EIO; a full disk gives its own
    // ENOSPC.
    errno = 0;
    if (error == 0 &&
        (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
         std::fflush(out) != 0)) {
        error = errno != 0 ? errno : EIO;
    }
    // The file is committed only once fflush has succeeded, because fwrite may leave the text in
    // the stream's buffer and a failure to write it out shows first at the flush.
    if (error == 0) {
        error = file.commit_durably();
    }
    return error == 0 ? zmf::io::Status() : zmf::io::Status::failure(std::strerror(error));
}

refused::NotWritten state_unwritten(const zmf::io::Status& why) {
    return {refused::NotWritten::What::state_folder, why.message(),
            refused::NotWritten::Then::try_again};
}

// With the error_code overload a path that cannot be examined counts as no file instead of
// throwing; a directory of that name does not count either.
bool is_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// Checks only the options the request itself gives. add_job checks them again once the plotter's
// defaults are merged in, so passing here does not yet promise a job.
std::optional<Refusal> Station::check_upload(std::string_view plotter, const Options& options) {
    std::lock_guard lock(mutex_);
    if (plotter_named(plotter) == nullptr) {
        return refused::UploadForNoPlotter{std::string(plotter)};
    }
    zmf::requests::CheckedJobOptions checked = zmf::requests::check_job_options(options);
    if (!checked.faults.empty()) {
        return options_refused(checked);
    }
    return std::nullopt;
}

// With defaults a=1, b=2 and a job that gives b=3, the result is a=1, b=3: the overridden default
// is dropped, not listed before the job's value. An option the job gives twice stays twice, for
// check_job_options to judge.
Station::Options Station::with_defaults(const Plotter& plotter, const Options& options) const {
    // The plotter's defaults first, each replaced by the job's own where it gives one.
    Options merged;
    for (const auto& [option, value] : plotter.config.job_defaults) {
        bool given = std::any_of(options.begin(), options.end(),
                                 [&](const auto& own) { return own.first == option; });
        if (!given) {
            merged.emplace_back(option, value);
        }
    }
    merged.insert(merged.end(), options.begin(), options.end());
    return merged;
}

// Takes over the upload file whatever the outcome: each refusal here deletes it, and otherwise
// keep_upload moves it into the job's folder or deletes it. The content is read before keep_upload
// takes the lock, so a large upload does not hold up the station's other calls meanwhile.
Answer<JobView> Station::add_job(std::string_view plotter, std::string_view name,
                                 const Options& options, const std::string& upload) {
    std::error_code ec;
    const Plotter* chosen = plotter_named(plotter);
    if (chosen == nullptr) {
        fs::remove(upload, ec);
        return refused::UploadForNoPlotter{std::string(plotter)};
    }
    zmf::requests::CheckedJobOptions checked =
        zmf::requests::check_job_options(with_defaults(*chosen, options));
    if (!checked.faults.empty()) {
        fs::remove(upload, ec);
        return options_refused(checked);
    }
    UploadContent content = upload_content(upload, name);
    if (std::optional<Refusal> refusal = content_refusal(content, upload)) {
        fs::remove(upload, ec);
        return *refusal;
    }
    JobRecord job;
    job.name = name.empty() ? "upload" : std::string(name);
    job.plotter = std::string(plotter);
    // The contents that make no job were refused above, so whatever is neither a metafile nor an
    // SVG is taken as a plotter stream.
    job.kind = content == UploadContent::metafile ? JobKind::metafile
               : content == UploadContent::svg    ? JobKind::svg
                                                  : JobKind::stream;
    job.state = JobState::converting;
    // The merged options are stored, so a later change to the plotter's defaults leaves this job's
    // options as they were.
    job.options = checked.given;
    return keep_upload(std::move(job), upload);
}

// The row comes first because its id names the job's folder. When the folder or the move then
// fails, the steps are undone: upload, folder, row. The lock is held throughout, so other calls
// that take it never see a row whose upload has not arrived.
Answer<JobView> Station::keep_upload(JobRecord job, const std::string& upload) {
    std::error_code ec;
    std::lock_guard lock(mutex_);
    zmf::io::Result<int64_t> added = store_.add(job);
    if (!added.ok()) {
        fs::remove(upload, ec);
        return refused::StoreFailed{refused::StoreFailed::Step::keep_job, added.message()};
    }
    int64_t id = added.value();
    fs::create_directories(job_folder(id), ec);
    if (!ec) {
        // A rename does not copy between file systems, so the spool and the job folders must share
        // one; otherwise this fails and the job is undone below.
        fs::rename(upload, job_folder(id) + "/upload", ec);
    }
    if (ec) {
        // Copied now, because the removals below reuse ec and would overwrite the reason.
        std::string why = ec.message();
        fs::remove(upload, ec);
        fs::remove_all(job_folder(id), ec);
        if (!store_.remove(id).ok()) {
            // The row stays, a failed job with nothing to plot, rather than a job that seems
            // to be converting for ever.
            save_state(id, JobState::failed,
                       kept_text(keeping_problem("the job's files cannot be kept: " + why)));
        }
        return refused::NotWritten{refused::NotWritten::What::job_files, why};
    }
    // The job is converted whether or not its row can be read back now.
    publish_job(id);
    zmf::io::Result<JobRecord> made = store_.job(id);
    if (!made.ok()) {
        // The record passed in has no id of its own yet, and the queued conversion needs it to
        // find the job.
        job.id = id;
    }
    const JobRecord& kept = made.ok() ? made.value() : job;
    queue_conversion(kept);
    return view_of(kept);
}

Answer<std::string> Station::job_file(int64_t id, std::string_view file) {
    std::lock_guard lock(mutex_);
    std::string path = job_folder(id) + "/" + std::string(file);
    // The name is joined into the path as it came, so only these three are answered. A wrong name,
    // an unknown job and a file not made yet all get the same refusal.
    bool named = file == "stream.rd" || file == "preview.svg" || file == "written.rd";
    if (!named || !store_.job(id).ok() || !is_file(path)) {
        return refused::NoFile{id, std::string(file)};
    }
    return path;
}

Answer<std::string> Station::job_picture(int64_t id, std::string_view file) {
    if (file != "picture.pdf" && file != "picture.png") {
        return refused::NoFile{id, std::string(file)};
    }
    // job_file takes the station's mutex itself, and that mutex is not recursive, so this must
    // come before the lock below. The job may be deleted between the two, which is why its row is
    // read again under the lock.
    Answer<std::string> stream = job_file(id, "stream.rd");
    std::string path = job_folder(id) + "/" + std::string(file);
    std::unique_lock lock(mutex_);
    zmf::io::Result<JobRecord> job = store_.job(id);
    if (!job.ok() || !stream.ok()) {
        return refused::NoFile{id, std::string(file)};
    }
    if (is_file(path)) {
        return path;
    }
    PictureState& state = pictures_[path];
    if (!state.drawing) {
        // Drawn once, by the lane with the whole job memory, before the conversions waiting
        // there: every request for it waits for that one.
        state.drawing = true;
        state.failed.clear();
        queue_picture(job.value(), path, file);
    }
    // The wait releases the mutex, so another request for the same picture may finish first and
    // erase the entry. It is therefore looked up afresh, not through state, which may no longer
    // refer to anything; a missing entry is made anew and reads as not drawing.
    picture_drawn_.wait_for(lock, kPictureWait,
                            [&] { return closing_ || !pictures_[path].drawing; });
    PictureState now = pictures_[path];
    // After a timeout, or when the station closes, the entry stays, so the next request joins the
    // drawing under way and does not queue a second.
    if (now.drawing) {
        return refused::PictureDrawing{};
    }
    // The outcome is forgotten once told: a picture that exists is found by its file, and after a
    // failure the next request starts a new drawing.
    pictures_.erase(path);
    if (is_file(path)) {
        return path;
    }
    return refused::PictureFailed{now.failed};
}

Answer<JobView> Station::restart(int64_t id) {
    return with_job(id, JobAction::restart, [&](JobRecord& job) -> Answer<JobView> {
        // A conversion that failed (a full disk, a cut) is done again from what it left: the
        // upload, or the stream as converted.
        std::string folder = job_folder(id);
        // A finished or stopped job counts as converted and becomes ready. A failed one counts
        // only if it has statistics; without them it is converted again if a source file remains,
        // and refused if none does, as with the failed row keep_upload can leave.
        bool converted = job.state != JobState::failed || !job.statistics.empty();
        bool convertible =
            !converted && (is_file(folder + "/upload") || is_file(folder + "/stream.rd") ||
                           is_file(folder + "/written.rd"));
        if (!converted && !convertible) {
            return refused::WrongState{id, job.state, JobAction::restart};
        }
        JobState next = convertible ? JobState::converting : JobState::ready;
        zmf::io::Status saved = store_.set_progress(id, 0, 0);
        if (saved.ok()) {
            saved = store_.set_state(id, next);
        }
        if (!saved.ok()) {
            return state_unwritten(saved);
        }
        unsaved_.erase(id);
        stopped_.erase(id);
        std::error_code ec;
        // Removed only after both database writes have succeeded, so a refused restart still has
        // the journal that a resume reads.
        fs::remove(folder + "/journal", ec);
        if (convertible) {
            queue_conversion(job);
        }
        publish_job(id);
        return job_now(id);
    });
}

// Call it with the lock held, as the actions run by with_job do; it does not check the job's state
// itself.
Answer<JobView> Station::convert_again(JobRecord& job) {
    int64_t id = job.id;
    zmf::io::Status saved = store_.set_progress(id, 0, 0);
    if (saved.ok()) {
        saved = store_.set_state(id, JobState::converting);
    }
    if (!saved.ok()) {
        return state_unwritten(saved);
    }
    unsaved_.erase(id);
    stopped_.erase(id);
    std::error_code ec;
    // The journal and the pictures belong to the old stream. job_picture returns a picture file
    // that exists without comparing it to the stream, so one left here would go on being shown.
    for (const char* file : {"journal", "picture.pdf", "picture.png"}) {
        fs::remove(job_folder(id) + "/" + file, ec);
    }
    queue_conversion(job);
    publish_job(id);
    return job_now(id);
}

Answer<JobView> Station::as_written(int64_t id) {
    return with_job(id, JobAction::as_written, [&](JobRecord& job) -> Answer<JobView> {
        // A job whose optimisation needed more memory than it may take has its stream as
        // converted in place: that one can be plotted.
        bool unoptimised = job.state == JobState::failed &&
                           offers_as_converted(read_problem(job.error)) &&
                           is_file(job_folder(id) + "/stream.rd");
        if (job.state == JobState::failed && !unoptimised) {
            return refused::WrongState{id, job.state, JobAction::as_written};
        }
        // written.rd is the stream as it was before optimisation; without it there is nothing to
        // go back to, and the job is refused as not optimised.
        if (!unoptimised && !is_file(job_folder(id) + "/written.rd")) {
            return refused::NotOptimised{id};
        }
        if (zmf::io::Status saved = store_.set_as_written(id); !saved.ok()) {
            return state_unwritten(saved);
        }
        // job was read before the write above, and the conversion is queued from this copy, so the
        // flag has to be set here as well.
        job.as_written = true;
        return convert_again(job);
    });
}

Answer<JobView> Station::set_pen_map(int64_t id, std::string_view map) {
    return with_job(id, JobAction::pen_map, [&](JobRecord& job) -> Answer<JobView> {
        if (zmf::io::Status taken = check_pen_map(map); !taken.ok()) {
            return refused::PenMapWrong{taken.message()};
        }
        std::string folder = job_folder(id);
        // New pens are given to colours by converting the drawing again, so the upload itself must
        // still be there; the stream will not do.
        if (!is_file(folder + "/upload")) {
            return refused::NoDrawing{id};
        }
        // Kept durably before the job says it is converting: after a power cut, the map is
        // there.
        if (zmf::io::Status kept = keep_durably(folder + "/pen-map", map); !kept.ok()) {
            return state_unwritten(kept);
        }
        return convert_again(job);
    });
}

// Takes the lock itself instead of going through with_job, since a job may change its place in any
// state.
Answer<JobView> Station::move(int64_t id, int64_t position) {
    std::lock_guard lock(mutex_);
    Answer<JobRecord> job = job_record(id);
    if (!job.ok()) {
        return job.refusal();
    }
    if (zmf::io::Status moved = store_.move(id, position); !moved.ok()) {
        return refused::StoreFailed{refused::StoreFailed::Step::change_queue, moved.message()};
    }
    publish_job(id);
    return job_now(id);
}

Answer<int64_t> Station::remove(int64_t id) {
    return with_job(id, JobAction::remove, [&](JobRecord&) -> Answer<int64_t> {
        // The row goes before the files: if the database refuses, the job still has its folder and
        // nothing is lost.
        if (zmf::io::Status removed = store_.remove(id); !removed.ok()) {
            return refused::StoreFailed{refused::StoreFailed::Step::delete_job, removed.message()};
        }
        std::error_code ec;
        fs::remove_all(job_folder(id), ec);
        stopped_.erase(id);
        publish_job(id);
        return id;
    });
}

}  // namespace zmf::station
