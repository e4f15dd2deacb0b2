// A print job's options.
#include "cups/job_settings.hpp"

namespace zmf::cups {

// Parses the job's options once and keeps the queue's PPD open beside them, so that lookups can
// try the job first and the description second. A PPD that is not named or cannot be opened leaves
// ppd_ null, which the lookups take as having no defaults and no page edges.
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

std::optional<JobSettings::Edges> JobSettings::unprintable_edges(
    const std::string& page_name) const {
    if (ppd_ == nullptr) {
        return std::nullopt;
    }
    // A size the description lists by that name; not its custom size, whose edges are the
    // hardware margins.
    auto listed = [&](const std::string& name) -> std::optional<Edges> {
        ppd_size_t* size = name.empty() ? nullptr : ppdPageSize(ppd_, name.c_str());
        if (size == nullptr || !(size->width > 0 && size->length > 0) ||
            std::string_view(size->name).rfind("Custom", 0) == 0) {
            return std::nullopt;
        }
        // The PPD gives right and top as coordinates from the sheet's lower left corner, so they
        // are turned into margins: a width of 595 with right at 577 leaves 18 points.
        return Edges{size->left, size->bottom, size->width - size->right, size->length - size->top};
    };
    if (std::optional<Edges> own = listed(page_name)) {
        return own;
    }
    const float* margins = ppd_->custom_margins;
    // These are margins already and need no subtraction; one above zero is enough to use all four.
    if (margins[0] > 0 || margins[1] > 0 || margins[2] > 0 || margins[3] > 0) {
        return Edges{margins[0], margins[1], margins[2], margins[3]};
    }
    if (ppd_option_t* option = ppdFindOption(ppd_, "PageSize")) {
        if (std::optional<Edges> usual = listed(option->defchoice)) {
            return usual;
        }
    }
    // Zero edges, not nullopt, tell the caller that a description exists but gives no margins.
    return Edges{};
}

}  // namespace zmf::cups
