// name=value pairs: as written for the station's job defaults, decoded for an HTTP query.
#include "requests/pairs.hpp"

#include <gtest/gtest.h>

namespace zmf::requests {
namespace {

TEST(Pairs, AsWrittenKeepEveryItem) {
    EXPECT_EQ(pairs_of("pens=21&pen-width=0.5"), (Pairs{{"pens", "21"}, {"pen-width", "0.5"}}));
    // An empty item and one without "=" stay, for the option check to name.
    EXPECT_EQ(pairs_of("a=1&&fill"), (Pairs{{"a", "1"}, {"", ""}, {"fill", ""}}));
    EXPECT_EQ(pairs_of("x=a%21+b"), (Pairs{{"x", "a%21+b"}}));
    EXPECT_TRUE(pairs_of("").empty());
}

TEST(Pairs, QueryIsDecodedAsAFormSendsIt) {
    EXPECT_EQ(query_pairs("plotter=desk&name=My+chart%21&&=x"),
              (Pairs{{"plotter", "desk"}, {"name", "My chart!"}}));
    EXPECT_EQ(query_pairs("a=%2B"), (Pairs{{"a", "+"}}));
    EXPECT_EQ(query_pairs("a=%zz"), std::nullopt);
    EXPECT_EQ(query_pairs("a=%4"), std::nullopt);
    EXPECT_EQ(query_pairs("a=x%00y"), std::nullopt);
}

TEST(Pairs, SplitAtAnyOfTheSeparators) {
    std::vector<RawPair> items = split_pairs("baud=9600+parity=even&stop", "&+");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].name, "parity");
    EXPECT_EQ(items[1].value, "even");
    EXPECT_TRUE(items[1].has_value);
    EXPECT_EQ(items[2].name, "stop");
    EXPECT_FALSE(items[2].has_value);
}

}  // namespace
}  // namespace zmf::requests
