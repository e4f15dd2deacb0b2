// The actions on a job and the states they fit.
#include "station/job_actions.hpp"

namespace zmf::station {

namespace {

// A job waiting for a pen is plotting too: a pause asked then holds once the pen is in, and a
// stop ends the plot there.
constexpr JobStates kPlotting{JobState::plotting, JobState::pen_change};
constexpr JobStates kHoldingAPlot{JobState::plotting, JobState::pausing, JobState::paused,
                                  JobState::pen_change};
// A job whose stream may change, or go: nothing plots it, and an interrupted one keeps the
// stream its journal goes with.
constexpr JobStates kStill{JobState::ready, JobState::done, JobState::stopped, JobState::failed};

constexpr ActionRule kRules[] = {
    {JobAction::plot, "plot", {JobState::ready}, ", not ready"},
    {JobAction::pause, "pause", kPlotting, ", not plotting"},
    {JobAction::resume,
     "resume",
     {JobState::paused, JobState::interrupted, JobState::stopped},
     ", not interrupted or stopped"},
    {JobAction::carry_on, "continue", {JobState::pen_change}, ", not pen-change"},
    {JobAction::skip_pen, "skip-pen", {JobState::pen_change}, ", not pen-change"},
    {JobAction::stop_here, "stop-here", {JobState::pen_change}, ", not pen-change"},
    // A failed job is started again where it was converted (its figures are there), or
    // converted again where its conversion failed and left what it was made from.
    {JobAction::restart,
     "restart",
     {JobState::done, JobState::stopped, JobState::interrupted, JobState::failed},
     ": nothing to start again"},
    // A failed job, where its optimisation needed more memory than it may take.
    {JobAction::as_written, "as-written", kStill,
     ": its stream changes only while it is not plotting"},
    {JobAction::pen_map, "pen-map", kStill, ": its pens change only while it is not plotting",
     true},
    {JobAction::stop, "stop", kHoldingAPlot, ", not plotting"},
    {JobAction::remove,
     "delete",
     {JobState::ready, JobState::done, JobState::stopped, JobState::failed, JobState::interrupted},
     ""},
};

}  // namespace

std::span<const ActionRule> action_rules() {
    return kRules;
}

const ActionRule& rule_of(JobAction action) {
    for (const ActionRule& rule : kRules) {
        if (rule.action == action) {
            return rule;
        }
    }
    return kRules[0];
}

JobState state_after(send::Ending ending, bool closing, bool resume) {
    switch (ending) {
        case send::Ending::done:
            return JobState::done;
        case send::Ending::stopped:
            return closing ? JobState::interrupted : JobState::stopped;
        case send::Ending::device_busy:
            // Nothing was sent: the job is as it was before Plot, with the reason.
            return resume ? JobState::interrupted : JobState::ready;
        case send::Ending::usage:
        case send::Ending::device_refused:
            return JobState::failed;
        case send::Ending::not_resumable:
        case send::Ending::failed:
        case send::Ending::device_missing:
        case send::Ending::device_gone:
        case send::Ending::stalled:
        case send::Ending::hung_up:
            break;
    }
    return JobState::interrupted;
}

}  // namespace zmf::station
