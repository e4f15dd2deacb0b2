// Refused job options as the page is told of them: each option's name and value and what it
// takes, in values the page words in its reader's language.
#pragma once

#include <boost/json.hpp>
#include <vector>

#include "requests/job_options.hpp"

namespace zmf::station {

// {"options": [{"option", "value", "allowed", and its range or choices}, ...]}, with the
// first fault's "option" and "value" beside, as a single refusal has always been named.
// "allowed" is no_such_option, given_twice, pen_digits ("from", "to": how many), millimetres
// ("above", "at_most"), whole_number ("from", "to") or choices ("choices").
boost::json::object option_faults_json(const std::vector<zmf::requests::OptionFault>& faults);

}  // namespace zmf::station
