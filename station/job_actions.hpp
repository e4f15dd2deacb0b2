// What may be asked of a job, and in which of its states: each action's states named once
// (the page's web/state.mjs names the same, and a test holds the two together), with what a
// refusal in any other state says; and the state a plot's ending leaves its job in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "send/sender.hpp"
#include "station/job_store.hpp"

namespace zmf::station {

// A set of job states.
class JobStates {
  public:
    constexpr JobStates(std::initializer_list<JobState> states) {
        for (JobState state : states) {
            bits_ |= uint32_t{1} << static_cast<unsigned>(state);
        }
    }
    constexpr bool has(JobState state) const {
        return (bits_ & (uint32_t{1} << static_cast<unsigned>(state))) != 0;
    }

  private:
    uint32_t bits_ = 0;
};

enum class JobAction {
    plot,        // a ready job, from its start
    pause,       // a plotting job, at its next instruction
    resume,      // a paused job, or an interrupted or stopped one from its journal
    carry_on,    // a job waiting for a pen: the pen is in
    skip_pen,    // a job waiting for a pen: that pen's lines are left out
    stop_here,   // a job waiting for a pen: paused there
    restart,     // a finished job ready again, a failed conversion done again
    as_written,  // the stream as converted in the optimised one's place
    pen_map,     // an SVG job's colours set to pens
    stop,        // a plot ended at its next instruction
    remove,      // the job and its files gone
};

struct ActionRule {
    JobAction action;
    std::string_view name;  // as the API and the page name it: "plot", "continue", "delete"
    JobStates states;       // the states it may be asked in
    // What a refusal in another state says after "job 3 is plotting": ", not ready".
    std::string_view refused;
    bool svg_only = false;  // it is for SVG jobs alone, whatever their state
};

// Every action's rule, in the order of JobAction.
std::span<const ActionRule> action_rules();
const ActionRule& rule_of(JobAction action);

// The job's state once its plot has ended as the sender says: a station being closed leaves
// a stopped plot interrupted, to be resumed; a plot that could not take its port is as it was
// before (ready, or interrupted for a resume).
JobState state_after(send::Ending ending, bool closing, bool resume);

}  // namespace zmf::station
