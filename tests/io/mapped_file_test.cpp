// A file mapped whole: its bytes as they are, NUL bytes too; an empty file maps to nothing;
// what is no regular file is refused with why.
#include "io/mapped_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zmf::test {
namespace {

int file_holding(const std::string& bytes) {
    char name[] = "/tmp/zmf_mapped_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    unlink(name);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

TEST(MappedFile, HoldsTheFilesBytesWhole) {
    for (const std::string& bytes : {std::string("IN;SP1;PU0,0;PD10,0;"), std::string(),
                                     std::string("LB\0\x03;", 5), std::string(70000, 'x')}) {
        int fd = file_holding(bytes);
        io::Result<io::MappedFile> mapped = io::MappedFile::of(fd);
        close(fd);
        ASSERT_TRUE(mapped.ok()) << mapped.message();
        EXPECT_EQ(mapped->bytes(), bytes);
        // The mapping outlives its descriptor and moves with its owner.
        io::MappedFile moved = std::move(mapped.value());
        EXPECT_EQ(moved.bytes(), bytes);
        EXPECT_TRUE(mapped->bytes().empty());
    }
}

TEST(MappedFile, APipeIsRefused) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    io::Result<io::MappedFile> mapped = io::MappedFile::of(ends[0]);
    close(ends[0]);
    close(ends[1]);
    ASSERT_FALSE(mapped.ok());
    EXPECT_EQ(mapped.message(), "it is no file");
}

}  // namespace
}  // namespace zmf::test
