// How far the stream has been sent.
#include "send/sent_stream.hpp"

#include <algorithm>

namespace rdgl::send {

// Feeds the scanner with at_ as the offset of the piece's first byte, so at_ may move on only
// afterwards. The pen selections it reports are dropped.
void SentStream::advance(std::string_view piece) {
    escapes_.advance(piece);
    scanner_.feed(piece, at_, ignored_);
    ignored_.clear();
    at_ += piece.size();
}

// Reads the skipped bytes through advance(), so that terminator and open sequences are right at
// the new place. False when a read fails or gives nothing before to; at_ then stands after the
// last piece read.
bool SentStream::pass_over(const StreamFile& stream, uint64_t to) {
    std::vector<char> data(1 << 16);
    while (at_ < to) {
        std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(to - at_, data.size()));
        long n = read_stream(stream, at_, data.data(), want);
        if (n <= 0) {
            return false;
        }
        advance(std::string_view(data.data(), static_cast<std::size_t>(n)));
    }
    return true;
}

std::optional<uint64_t> SentStream::next_boundary(const StreamFile& stream, uint64_t end) const {
    // Looking ahead works on copies, which leaves the state of what was really sent as it is.
    InstructionScanner scanner = scanner_;
    EscapeTracker escapes = escapes_;
    if (scanner.terminator().empty() && escapes.clean()) {
        return at_;
    }
    std::vector<InstructionScanner::PenSelection> ignored;
    char data[4096];
    for (uint64_t at = at_; at < end;) {
        std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(end - at, sizeof data));
        long n = read_stream(stream, at, data, want);
        if (n <= 0) {
            return std::nullopt;
        }
        for (long i = 0; i < n; ++i) {
            std::string_view byte(data + i, 1);
            scanner.feed(byte, at, ignored);
            escapes.advance(byte);
            ignored.clear();
            // Counted before the test, so the place returned lies just after the byte that ended
            // the instruction.
            ++at;
            if (scanner.terminator().empty() && escapes.clean()) {
                return at;
            }
        }
    }
    return std::nullopt;
}

}  // namespace rdgl::send
