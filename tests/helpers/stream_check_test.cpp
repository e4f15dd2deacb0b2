// The fuzz target's check of a plotter stream's shape.
#include "tests/helpers/stream_check.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/helpers/test_bytes.hpp"

namespace zmf::test {
namespace {

// Holds check_stream to both answers, nullptr for a well-formed stream and a description for a
// broken one. The failing stream is printed through escape, so control bytes stay readable.
TEST(StreamCheck, AcceptsWellFormedStreams) {
    for (const char* s : {
             "",
             "IN;\r\nPA;\r\nVS10;\r\nL-1;\r\nSP1;\r\nPD0,11800,1,2;\r\n",
             "SI0.166,0.245;\r\nLBA\x03PU1,2;\r\nLB;\x03LB\x1bK\x26\x41\x1bH\x03",
             "PD1,2,3,4",
             "SP1;\r\nPD-1,2IN;\r\nPA;\r\n",
             "AA0,11800,360,5;\r\nSL0.15;\r\nDI0,1;\r\nSP;\r\nPU;\r\nPD;\r\n",
         }) {
        EXPECT_EQ(test::check_stream(s), nullptr) << test::escape(s);
    }
}

// PU1,2 fails without its terminator although PD1,2,3,4 may stay open, and PD1,2,3 fails because
// its last x has no y.
TEST(StreamCheck, RejectsCutOrForeignInstructions) {
    for (const char* s : {
             "IN;\r\nPA;",
             "IN;\nPA;\r\n",
             "LBA",
             "LB\x1bK\x26\x41\x1bH",
             "PU1,2",
             "PD1,2,3",
             "in;\r\n",
             "PU1 2;\r\n",
         }) {
        EXPECT_NE(test::check_stream(s), nullptr) << test::escape(s);
    }
}

}  // namespace
}  // namespace zmf::test
