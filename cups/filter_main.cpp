// zmf2rd-cups: the print queue's filter from a ZMF metafile to the plotter stream. The
// spooler runs it as "zmf2rd-cups job-id user title copies options [file]"; it converts the
// file (or the standard input) with the job's options and writes the plotter stream on the
// standard output, byte for byte what zmf2rd writes to a file.
#include <cups/cups.h>
#include <cups/ppd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cups/job_options.hpp"
#include "cups/status_lines.hpp"
#include "driver/run.hpp"
#include "io/byte_sink.hpp"
#include "io/exit_status.hpp"
#include "io/standard_fds.hpp"

namespace {

// The queue's defaults for the options a job leaves out, from the queue's description
// (where lpadmin -o keeps them); the job's own options come first.
class JobSettings {
  public:
    JobSettings(const char* job_options, const char* description) {
        count_ = cupsParseOptions(job_options, 0, &options_);
        if (description != nullptr && *description != '\0') {
            ppd_ = ppdOpenFile(description);
        }
    }
    ~JobSettings() {
        cupsFreeOptions(count_, options_);
        if (ppd_ != nullptr) {
            ppdClose(ppd_);
        }
    }
    JobSettings(const JobSettings&) = delete;
    JobSettings& operator=(const JobSettings&) = delete;

    std::optional<std::string> value(std::string_view name) const {
        std::string key(name);
        if (const char* v = cupsGetOption(key.c_str(), count_, options_)) {
            return std::string(v);
        }
        if (ppd_ != nullptr) {
            if (ppd_option_t* option = ppdFindOption(ppd_, key.c_str())) {
                return std::string(option->defchoice);
            }
        }
        return std::nullopt;
    }

  private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
    ppd_file_t* ppd_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    bool stdin_closed = zmf::reopen_closed_standard_fds().input;
    std::signal(SIGPIPE, SIG_IGN);
    zmf::FileSink err(stderr);
    if (argc < 6 || argc > 7) {
        err.write("Usage: zmf2rd-cups job-id user title copies options [file]\n");
        return zmf::kExitFailure;
    }

    zmf::cups::ConverterOptions mapped = [&] {
        JobSettings settings(argv[5], std::getenv("PPD"));
        return zmf::cups::converter_options(
            [&](std::string_view name) { return settings.value(name); });
    }();
    if (!mapped.error.empty()) {
        err.write("ERROR: " + mapped.error + "\n");
        return zmf::kExitFailure;
    }
    if (std::atoi(argv[4]) > 1) {
        err.write(std::string("WARNING: ") + argv[4] +
                  " copies asked for; plotted once, as a plotter does not change its paper by "
                  "itself\n");
    }

    std::vector<std::string_view> args = {"zmf2rd", argc == 7 ? argv[6] : "-", "(standard output)"};
    for (const std::string& option : mapped.arguments) {
        args.emplace_back(option);
    }
    zmf::cups::ConverterStatus status_lines(err);
    zmf::RunIo io(status_lines);
    io.stdin_closed = stdin_closed;
    io.output_fd = 1;
    int status = zmf::run_conversion(args, io).status;
    status_lines.finish();
    std::fflush(stderr);
    return status == 0 ? 0 : zmf::kExitFailure;
}
