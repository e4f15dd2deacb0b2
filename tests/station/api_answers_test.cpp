// What the HTTP layer makes of the station's answers: each refusal's status and body (its
// words, its code and values for the page), and the JSON of a job as it shows.
#include "station/api_answers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "station/api_json.hpp"

namespace zmf::station {
namespace {

using namespace refused;

// Builds refusals and job views by hand and compares what status_of, refusal_json and job_json
// make of them, with no station or socket involved. The same refusal value yields both the HTTP
// status and the body. Bodies are compared as whole strings, so the order of the keys counts too:
// a refusal's own values come first, then its error, then its code where it has one. The job cases
// start from one shared record, and each sets only what its state is to show.
TEST(ApiAnswers, EachRefusalHasItsStatusAndItsBody) {
    // WrongState words its error by the action: plot gives "not ready" and resume "not interrupted
    // or stopped", while remove tells the state alone. NoPlotter and UploadForNoPlotter have the
    // same body and differ in status only, 404 against 400, so a status cannot be worked out from
    // the code. SvgTooLarge holds bytes: 32 << 20 is shown as 32 MiB.
    const struct {
        Refusal refusal;
        int status;
        // The exact text expected. Where a body holds a bracket followed by a quote, as after
        // --max-upload, a plain raw string would end there, hence the x delimiter.
        const char* body;
    } cases[] = {
        {NoJob{999}, 404, R"({"error":"no job 999","code":"no_job"})"},
        {WrongState{3, JobState::plotting, JobAction::plot}, 409,
         R"({"state":"plotting","error":"job 3 is plotting, not ready","code":"job_state"})"},
        {WrongState{3, JobState::ready, JobAction::resume}, 409,
         R"({"state":"ready","error":"job 3 is ready, not interrupted or stopped",)"
         R"("code":"job_state"})"},
        {WrongState{4, JobState::paused, JobAction::carry_on}, 409,
         R"({"state":"paused","error":"job 4 is paused, not pen-change","code":"job_state"})"},
        {WrongState{5, JobState::failed, JobAction::restart}, 409,
         R"({"state":"failed","error":"job 5 is failed: nothing to start again",)"
         R"("code":"job_state"})"},
        {WrongState{6, JobState::converting, JobAction::remove}, 409,
         R"({"state":"converting","error":"job 6 is converting","code":"job_state"})"},
        {NotSvg{2}, 409, R"({"error":"job 2 is no SVG drawing","code":"not_svg"})"},
        {NotOptimised{2}, 409, R"({"error":"job 2 is not optimised","code":"not_optimised"})"},
        {PenNotSkippable{4, 2}, 409,
         R"({"pen":2,"error":"job 4 cannot leave out the lines of pen 2: the plotter's state )"
         R"(after them cannot be put back","code":"pen_not_skippable"})"},
        {NotResumable{5, "SC"}, 409,
         R"({"error":"job 5 uses the instruction SC, whose effect on the plotter a resume )"
         R"(cannot restore; start it again on a fresh sheet"})"},
        {NoFile{7, "written.rd"}, 404, R"({"error":"job 7 has no written.rd"})"},
        {NoPlotter{"wall"}, 404,
         R"({"plotter":"wall","error":"no plotter 'wall'","code":"no_plotter"})"},
        {UploadForNoPlotter{"wall"}, 400,
         R"({"plotter":"wall","error":"no plotter 'wall'","code":"no_plotter"})"},
        {PlotterGone{"old"}, 409, R"({"error":"the job's plotter 'old' is no longer set up"})"},
        {PlotterPlotting{"desk", 8}, 409,
         R"({"plotter":"desk","error":"plotter 'desk' is plotting job 8","code":"plotter_busy"})"},
        {PlotterBusy{"desk"}, 409,
         R"({"plotter":"desk","error":"plotter 'desk' is busy","code":"plotter_busy"})"},
        {PortBusy{"desk", "process 12 (rdglsend) plots on it"}, 409,
         R"x({"plotter":"desk","error":"plotter 'desk': process 12 (rdglsend) plots on it",)x"
         R"("code":"port_busy"})"},
        {UploadEmpty{}, 400, R"({"error":"the file is empty","code":"upload_empty"})"},
        {UploadTooLarge{}, 413,
         R"x({"error":"the file is larger than the station takes (--max-upload)",)x"
         R"("code":"upload_too_large"})"},
        {SvgTooLarge{uint64_t{32} << 20}, 413,
         R"({"error":"the drawing is larger than 32 MiB","code":"svg_too_large"})"},
        {SvgNotRead{}, 415,
         R"({"error":"this station reads no SVG drawings","code":"svg_not_read"})"},
        {UploadCut{"end of stream"}, 400, R"({"error":"the upload was cut short: end of stream"})"},
        {PictureDrawing{}, 503,
         R"({"error":"the picture is being drawn; ask again in a moment",)"
         R"("code":"picture_drawing"})"},
        {PictureFailed{"no memory"}, 500,
         R"({"error":"the picture cannot be drawn: no memory","code":"no_picture"})"},
        {StoreFailed{StoreFailed::Step::delete_job, "locked"}, 500,
         R"({"error":"the job cannot be deleted: locked"})"},
        {NotWritten{NotWritten::What::state_folder, "disk full", NotWritten::Then::press_plot}, 507,
         R"({"error":"the state folder cannot be written (disk full); free some space on it, )"
         R"(then press Plot again"})"},
        {NotWritten{NotWritten::What::job_files, "No space left on device"}, 507,
         R"({"error":"the job's files cannot be kept: No space left on device"})"},
        {NotWritten{NotWritten::What::full, ""}, 507, R"({"error":"the state folder is full"})"},
    };
    for (const auto& c : cases) {
        // The body is printed with a wrong status because it is what tells the cases apart; the
        // loop then goes on to the others.
        EXPECT_EQ(status_of(c.refusal), c.status) << c.body;
        EXPECT_EQ(refusal_json(c.refusal), c.body);
    }
}

// The option and value of the fault appear twice in the body: at the top level, and again in the
// list of options beside the range allowed.
TEST(ApiAnswers, RefusedOptionsAreNamedWithWhatTheyTake) {
    zmf::requests::OptionFault fault;
    fault.option = "pen-width";
    fault.value = "11";
    // The kind becomes the word under "allowed", low becomes "above" and high "at_most". With 0
    // and 10 the range leaves out 0 itself and takes in 10, so 11 is refused.
    fault.allowed.kind = zmf::requests::AllowedValues::Kind::millimetres;
    fault.allowed.low = 0;
    fault.allowed.high = 10;
    Refusal refusal = OptionsRefused{"pen-width=11: more than 10 mm", {fault}};
    EXPECT_EQ(status_of(refusal), 400);
    EXPECT_EQ(refusal_json(refusal),
              R"({"option":"pen-width","value":"11","options":[{"allowed":"millimetres",)"
              R"("above":0,"at_most":10,"option":"pen-width","value":"11"}],)"
              R"("error":"pen-width=11: more than 10 mm","code":"option_refused"})");
}

// The record alone does not decide what is shown: JobView has a state of its own, so each case
// sets the state in both places.
JobRecord record(JobState state) {
    JobRecord job;
    job.id = 7;
    job.name = "a.rd";
    job.plotter = "desk";
    job.kind = JobKind::stream;
    job.state = state;
    job.options = {{"pens", "21"}};
    job.position = 1;
    job.sent = 10;
    job.drawn = 5;
    job.total = 100;
    // Statistics are kept as JSON text, and job_json puts them into the answer as an object, not
    // as a quoted string.
    job.statistics = R"({"seconds":2})";
    return job;
}

// A job waiting for a pen shows the pen it asks for, apart from the pen in hand; a ready job
// shows its plot's time as the time left; a job's problem is in the station's words and as
// a code; a plot that drew all has its report instead.
TEST(ApiAnswers, AJobShowsWhatItsStateSays) {
    JobView asking;
    asking.record = record(JobState::pen_change);
    asking.state = JobState::pen_change;
    asking.pen = 3;
    asking.prompt = JobView::Prompt{3, true, "green"};
    // Figures are floating point and come out in exponent form: 12.5 seconds as 1.25E1 and 40
    // percent as 4E1.
    asking.figures = JobView::Figures{12.5, 40};
    EXPECT_EQ(job_json(asking),
              R"({"id":7,"name":"a.rd","plotter":"desk","kind":"stream","state":"pen-change",)"
              R"("position":1,"options":{"pens":"21"},"sent":10,"drawn":5,"total":100,"pen":3,)"
              R"("prompt_pen":3,"prompt_skippable":true,"prompt_pen_colour":"green",)"
              R"("remaining_seconds":1.25E1,"percent":4E1,"statistics":{"seconds":2}})");

    JobView ready;
    ready.record = record(JobState::ready);
    ready.state = JobState::ready;
    // The code port_busy is turned into the sentence under "error", while the values and the code
    // go under "problem". The raw text "rdglsend: busy" does not reach the answer. With no figures
    // set, the 2 remaining seconds come from the record's statistics, and no percent is shown.
    ready.problem = Problem{"port_busy", {{"port", "/dev/ttyUSB0"}}, "rdglsend: busy"};
    EXPECT_EQ(job_json(ready),
              R"({"id":7,"name":"a.rd","plotter":"desk","kind":"stream","state":"ready",)"
              R"("position":1,"options":{"pens":"21"},"sent":10,"drawn":5,"total":100,"pen":0,)"
              R"("remaining_seconds":2,"statistics":{"seconds":2},"error":"another program is )"
              R"(plotting on the plotter's port; wait until it has finished, then try again",)"
              R"("problem":{"port":"/dev/ttyUSB0","code":"port_busy"}})");

    JobView done;
    done.record = record(JobState::done);
    // Text that is not JSON must give null for the statistics and leave the rest of the answer
    // whole.
    done.record.statistics = "not a figure";
    done.state = JobState::done;
    done.skipped_pens = {{2, "red"}};
    // Unlike a problem, a report keeps its message in the answer, next to its values and code, and
    // adds no "error".
    done.report = Problem{"all_drawn", {{"seconds", 9}}, "all drawn, 0 min 09 s"};
    EXPECT_EQ(job_json(done),
              R"({"id":7,"name":"a.rd","plotter":"desk","kind":"stream","state":"done",)"
              R"("position":1,"options":{"pens":"21"},"sent":10,"drawn":5,"total":100,"pen":0,)"
              R"("skipped_pens":[{"pen":2,"colour":"red"}],"statistics":null,)"
              R"("report":{"seconds":9,"code":"all_drawn","message":"all drawn, 0 min 09 s"}})");
}

}  // namespace
}  // namespace zmf::station
