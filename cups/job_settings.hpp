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

  private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
    ppd_file_t* ppd_ = nullptr;
};

}  // namespace zmf::cups
