// The station's refusals in its own words.
#include "station/refusal.hpp"

#include "station/upload_content.hpp"

namespace zmf::station {

namespace {

// Words a refusal as one sentence for the API's error. refusal_text visits the variant with one
// lambda for each kind, so a new kind added to Refusal does not compile until it has its words
// here. The small helpers keep a job and a plotter named alike in the sentences, and the refusals
// that carry an enum of steps are worded by store_words and unwritten_words. Nothing is kept
// between calls: the text is built from the values in the refusal alone.
std::string job_words(int64_t id) {
    return "job " + std::to_string(id);
}

std::string plotter_words(const std::string& plotter) {
    return "plotter '" + plotter + "'";
}

// The switch has no default, so a compiler that warns of unhandled enumerators points here when a
// Step is added. delete_job breaks out to the return below, which gives the function a result on
// every path.
std::string store_words(const refused::StoreFailed& failed) {
    using Step = refused::StoreFailed::Step;
    switch (failed.step) {
        case Step::keep_job:
            return "the job cannot be kept: " + failed.why;
        case Step::read_job:
            return "the job cannot be read: " + failed.why;
        case Step::read_jobs:
            return "the jobs cannot be read: " + failed.why;
        case Step::change_queue:
            return "the queue cannot be changed: " + failed.why;
        case Step::delete_job:
            break;
    }
    return "the job cannot be deleted: " + failed.why;
}

// Takes the same shape as store_words, with state_folder as the case that falls out to the last
// return. Only that case reads then; the others end with the reason or, for full, with fixed
// words.
std::string unwritten_words(const refused::NotWritten& unwritten) {
    using What = refused::NotWritten::What;
    switch (unwritten.what) {
        case What::upload:
            return "the upload cannot be kept: " + unwritten.why;
        case What::job_files:
            return "the job's files cannot be kept: " + unwritten.why;
        case What::full:
            return "the state folder is full";
        case What::state_folder:
            break;
    }
    // With why "No space left on device" and press_plot this reads "the state folder cannot be
    // written (No space left on device); free some space on it, then press Plot again".
    return "the state folder cannot be written (" + unwritten.why +
           "); free some space on it, then " +
           (unwritten.then == refused::NotWritten::Then::press_plot ? "press Plot again"
                                                                    : "try again");
}

}  // namespace

std::string refusal_text(const Refusal& refusal) {
    using namespace refused;
    // std::visit needs the same return type from every lambda. Those that would return a bare
    // literal therefore wrap it in std::string, while the ones that concatenate have that type
    // already.
    return std::visit(
        Overloaded{
            [](const NoJob& r) { return "no " + job_words(r.job); },
            [](const WrongState& r) {
                // No separator is put between the state's name and the rule's words, so the
                // refused text of an action must bring its own comma or space, as in "job 3 is
                // plotting, not ready".
                return job_words(r.job) + " is " + std::string(name_of(r.state)) +
                       std::string(rule_of(r.asked).refused);
            },
            [](const NotSvg& r) { return job_words(r.job) + " is no SVG drawing"; },
            [](const NoDrawing& r) {
                return job_words(r.job) + " has no drawing to convert again";
            },
            [](const NotOptimised& r) { return job_words(r.job) + " is not optimised"; },
            [](const PenNotSkippable& r) {
                return job_words(r.job) + " cannot leave out the lines of pen " +
                       std::to_string(r.pen) +
                       ": the plotter's state after them cannot be put back";
            },
            [](const NotResumable& r) {
                return job_words(r.job) + " uses the instruction " + r.instruction +
                       ", whose effect on the plotter a resume cannot restore; start it again on "
                       "a fresh sheet";
            },
            [](const PenMapWrong& r) { return "pen-map: " + r.fault; },
            [](const NoFile& r) { return job_words(r.job) + " has no " + r.file; },
            [](const PictureDrawing&) {
                return std::string("the picture is being drawn; ask again in a moment");
            },
            [](const PictureFailed& r) { return "the picture cannot be drawn: " + r.why; },
            [](const NoPlotter& r) { return "no " + plotter_words(r.plotter); },
            [](const PlotterGone& r) {
                return "the job's " + plotter_words(r.plotter) + " is no longer set up";
            },
            [](const PlotterBusy& r) { return plotter_words(r.plotter) + " is busy"; },
            [](const PlotterPlotting& r) {
                return plotter_words(r.plotter) + " is plotting " + job_words(r.job);
            },
            [](const PlotterProbed& r) { return plotter_words(r.plotter) + " is being probed"; },
            [](const PortBusy& r) { return plotter_words(r.plotter) + ": " + r.holder; },
            [](const ProbeFailed& r) { return r.message; },
            [](const UploadForNoPlotter& r) { return "no " + plotter_words(r.plotter); },
            [](const OptionsRefused& r) { return r.message; },
            [](const UploadEmpty&) { return std::string("the file is empty"); },
            [](const DrawsNothing&) { return std::string(kDrawsNothing); },
            [](const UploadTooLarge&) {
                return std::string("the file is larger than the station takes (--max-upload)");
            },
            [](const SvgTooLarge& r) {
                // The shift divides by 1048576 and drops the remainder: a limit of 20971520 bytes
                // reads as 20 MiB, one of 1572864 bytes as 1 MiB.
                return "the drawing is larger than " + std::to_string(r.most_bytes >> 20) + " MiB";
            },
            [](const SvgNotRead&) { return std::string("this station reads no SVG drawings"); },
            [](const UploadCut& r) { return "the upload was cut short: " + r.why; },
            [](const StoreFailed& r) { return store_words(r); },
            [](const NotWritten& r) { return unwritten_words(r); },
        },
        refusal);
}

}  // namespace zmf::station
