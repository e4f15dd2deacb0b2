// The work shared out among threads: every part done once, and a part's failure the caller's.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "optimise/touching.hpp"

namespace zmf::optimise {
namespace {

TEST(ShareOut, DoesEveryPartOnce) {
    std::vector<std::atomic<int>> done(100'000);
    share_out(done.size(), 10, [&](std::size_t begin, std::size_t end, unsigned thread) {
        EXPECT_LT(thread, worker_threads());
        for (std::size_t i = begin; i < end; ++i) {
            ++done[i];
        }
    });
    for (const std::atomic<int>& d : done) {
        ASSERT_EQ(d.load(), 1);
    }
}

// Memory that runs out in one of the threads (under a job's ceiling) is the caller's to
// answer, as if one thread had done all: not the end of the process.
TEST(ShareOut, APartsFailureReachesTheCaller) {
    auto failing = [](std::size_t begin, std::size_t end, unsigned) {
        if (begin <= 77'777 && 77'777 < end) {
            throw std::bad_alloc();
        }
    };
    EXPECT_THROW(share_out(100'000, 10, failing), std::bad_alloc);
}

}  // namespace
}  // namespace zmf::optimise
