// Lowering one thread's priority.
#include "station/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zmf::station {

namespace {

// Nice 10 keeps a busy client thread at about a tenth of the processor against a plot thread.
constexpr int kBackgroundNice = 10;

}  // namespace

void yield_to_plots() {
    auto thread_id = static_cast<id_t>(syscall(SYS_gettid));
    // A failure leaves the thread as it was: slower plots under load, nothing wrong.
    (void)setpriority(PRIO_PROCESS, thread_id, kBackgroundNice);
}

}  // namespace zmf::station
