// The journal's keeper: what the sending hands over reaches the file, the newest entry wins,
// an entry written now is on the disk when the call returns, and a journal that cannot be
// written is reported with its reason.
#include "send/journal_keeper.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "send/journal.hpp"
#include "tests/helpers/cli_support.hpp"

namespace zmf::send {
namespace {

namespace fs = std::filesystem;

TEST(JournalKeeper, TheNewestEntryHandedOverIsWrittenByTheEnd) {
    fs::path dir = zmf::test::scratch_dir("journal_keeper_newest");
    std::string path = (dir / "plot.journal").string();
    {
        JournalKeeper keeper(path);
        for (uint64_t drawn = 0; drawn <= 5000; drawn += 100) {
            keeper.keep({9000, 0xabcdef, drawn});
        }
    }
    std::optional<JournalEntry> kept = read_journal(path);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->drawn, 5000u);
    EXPECT_EQ(kept->stream_size, 9000u);
    EXPECT_EQ(kept->stream_hash, 0xabcdefu);
    fs::remove_all(dir);
}

TEST(JournalKeeper, AnEntryWrittenNowIsThereWhenTheCallReturns) {
    fs::path dir = zmf::test::scratch_dir("journal_keeper_now");
    std::string path = (dir / "plot.journal").string();
    JournalKeeper keeper(path);
    keeper.keep({9000, 1, 10});
    EXPECT_TRUE(keeper.keep_now({9000, 1, 4200}));
    std::optional<JournalEntry> kept = read_journal(path);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->drawn, 4200u);
    // Nothing but the journal is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(JournalKeeper, AJournalThatCannotBeWrittenIsReportedWithItsReason) {
    fs::path dir = zmf::test::scratch_dir("journal_keeper_missing");
    std::string path = (dir / "no-such-folder" / "plot.journal").string();
    JournalKeeper keeper(path);
    EXPECT_FALSE(keeper.keep_now({9000, 1, 10}));
    EXPECT_EQ(keeper.take_failure(), std::optional<int>(ENOENT));
    EXPECT_EQ(keeper.take_failure(), std::nullopt) << "a failure is taken once";
    keeper.keep({9000, 1, 20});
    EXPECT_FALSE(keeper.keep_now({9000, 1, 30}));
    fs::remove_all(dir);
}

TEST(JournalKeeper, AnEmptyPathKeepsNothing) {
    JournalKeeper keeper("");
    keeper.keep({1, 1, 1});
    EXPECT_TRUE(keeper.keep_now({1, 1, 1}));
    EXPECT_EQ(keeper.take_failure(), std::nullopt);
}

}  // namespace
}  // namespace zmf::send
