// A print job's options.
#include "cups/job_settings.hpp"

namespace zmf::cups {

// Answers option lookups from two sources: the job's options text as CUPS parses it, then the
// default choices in the queue's PPD. The constructor loads both and the destructor frees both.
// With no PPD, or one that cannot be opened, ppd_ stays null and only the job's own options count.
JobSettings::JobSettings(const char* job_options, const char* description) {
    count_ = cupsParseOptions(job_options, 0, &options_);
    if (description != nullptr && *description != '\0') {
        ppd_ = ppdOpenFile(description);
    }
}

JobSettings::~JobSettings() {
    cupsFreeOptions(count_, options_);
    if (ppd_ != nullptr) {
        ppdClose(ppd_);
    }
}

std::optional<std::string> JobSettings::job_value(std::string_view name) const {
    // CUPS wants a NUL-terminated string, which a string_view does not promise.
    std::string key(name);
    if (const char* v = cupsGetOption(key.c_str(), count_, options_)) {
        return std::string(v);
    }
    return std::nullopt;
}

std::optional<std::string> JobSettings::value(std::string_view name) const {
    if (std::optional<std::string> own = job_value(name)) {
        return own;
    }
    std::string key(name);
    if (ppd_ != nullptr) {
        if (ppd_option_t* option = ppdFindOption(ppd_, key.c_str())) {
            return std::string(option->defchoice);
        }
    }
    return std::nullopt;
}

}  // namespace zmf::cups
