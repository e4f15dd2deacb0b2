// Refused job options, for the page.
#include "station/option_faults.hpp"

#include <string>

namespace zmf::station {

namespace json = boost::json;

namespace {

// The tag under "allowed" decides which other keys the page finds: a range, a list of choices, or
// nothing more for an unknown or repeated option. The switch has no default, so a Kind added to
// the enum needs its own case here, or its refusal reaches the page without a tag.
json::object allowed_json(const zmf::requests::AllowedValues& allowed) {
    using Kind = zmf::requests::AllowedValues::Kind;
    json::object out;
    switch (allowed.kind) {
        case Kind::no_such_option:
            out["allowed"] = "no_such_option";
            break;
        case Kind::given_twice:
            out["allowed"] = "given_twice";
            break;
        case Kind::pen_digits:
            out["allowed"] = "pen_digits";
            out["from"] = allowed.low;
            out["to"] = allowed.high;
            break;
        case Kind::millimetres:
            out["allowed"] = "millimetres";
            // The same low and high get other names here, because the lower bound is itself
            // refused: with low 0, a value of 0 is too small, while high is still taken.
            out["above"] = allowed.low;
            out["at_most"] = allowed.high;
            break;
        case Kind::whole_number:
            out["allowed"] = "whole_number";
            out["from"] = allowed.low;
            out["to"] = allowed.high;
            break;
        case Kind::choices: {
            out["allowed"] = "choices";
            json::array choices;
            for (const std::string& choice : allowed.choices) {
                choices.emplace_back(choice);
            }
            out["choices"] = std::move(choices);
            break;
        }
    }
    return out;
}

}  // namespace

json::object option_faults_json(const std::vector<zmf::requests::OptionFault>& faults) {
    json::object values;
    json::array refused;
    for (const zmf::requests::OptionFault& fault : faults) {
        json::object one = allowed_json(fault.allowed);
        one["option"] = fault.option;
        one["value"] = fault.value;
        refused.emplace_back(std::move(one));
    }
    // front() of an empty vector is undefined, hence the test; without faults the result is just
    // {"options": []}.
    if (!faults.empty()) {
        values["option"] = faults.front().option;
        values["value"] = faults.front().value;
    }
    values["options"] = std::move(refused);
    return values;
}

}  // namespace zmf::station
