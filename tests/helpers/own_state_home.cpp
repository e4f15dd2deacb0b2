// Each test process keeps rdglsend's default journals in a state folder of its own, below the
// one the test run names, and removes it when it ends: tests that run at once and plot a
// stream of the same name and bytes would otherwise find each other's cut plots.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class OwnStateHome {
  public:
    OwnStateHome() {
        const char* run_state = std::getenv("XDG_STATE_HOME");
        if (run_state == nullptr || *run_state == '\0') {
            return;
        }
        folder_ = std::filesystem::path(run_state) / ("process-" + std::to_string(getpid()));
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    }
    ~OwnStateHome() {
        if (!folder_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }
    OwnStateHome(const OwnStateHome&) = delete;
    OwnStateHome& operator=(const OwnStateHome&) = delete;

  private:
    std::filesystem::path folder_;
};

const OwnStateHome own_state_home;

}  // namespace
