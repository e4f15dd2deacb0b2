# What the test scripts share. skip: the test cannot run here (status 77, which ctest counts
# as skipped), and why. fail: the test failed, and how.
skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
