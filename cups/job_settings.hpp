// A print job's options as a filter sees them: the job's own (the options argument), then
// the queue's defaults from its description (where lpadmin -o keeps them).
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include <optional>
#include <string>
#include <string_view>

namespace zmf::cups {

class JobSettings {
  public:
    // job_options: the filter's fifth argument; description: the queue's PPD ($PPD), or null.
    JobSettings(const char* job_options, const char* description);
    ~JobSettings();
    JobSettings(const JobSettings&) = delete;
    JobSettings& operator=(const JobSettings&) = delete;

    // The job's own value of the option, else the queue's default.
    std::optional<std::string> value(std::string_view name) const;
    // The job's own value only.
    std::optional<std::string> job_value(std::string_view name) const;

    // The edges of a page that the printer does not reach, in points: the queue description's
    // imageable area of that page size (its name there, as "A3"), else the description's
    // hardware margins, else its default page size's edges. nullopt without a description.
    struct Edges {
        double left = 0, bottom = 0, right = 0, top = 0;
    };
    std::optional<Edges> unprintable_edges(const std::string& page_name) const;

  private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
    ppd_file_t* ppd_ = nullptr;
};

}  // namespace zmf::cups
