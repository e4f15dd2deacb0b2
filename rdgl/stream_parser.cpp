// Reading an RD-GL I stream in one pass.
//
// The parser pulls bytes from a block buffer. An instruction is a two-letter mnemonic (or the
// line-type mnemonic "L" before a number) with numbers separated by commas or blanks, ended
// by ";", by the next mnemonic, or by the end of the stream. Coordinate lists are handed on a
// pair at a time, so a list of any length needs no memory. A device-control sequence is read
// as device_control.hpp has it, wherever it stands. Anything else is passed over up to the
// next ";", line end or ESC and counted.
#include "rdgl/stream_parser.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "rdgl/device_control.hpp"
#include "rdgl/words.hpp"

namespace zmf::rdgl {

namespace {

constexpr int kEnd = -1;
using words::kEsc;
using words::kEtx;
// The most digits a whole number can have and still be exact in a double.
constexpr std::size_t kExactDigits = 15;

// The longest number text that is read as it stands.
constexpr std::size_t kMaxNumberText = 400;
// Numbers kept for an instruction other than a coordinate list.
constexpr std::size_t kMaxArgs = 8;

constexpr bool is_upper(int c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(int c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

class Reader {
  public:
    explicit Reader(zmf::io::ByteSource& input) : input_(input) {}

    int peek() {
        if (pos_ == end_ && !refill()) {
            return kEnd;
        }
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    int get() {
        int c = peek();
        if (c != kEnd) {
            ++pos_;
        }
        return c;
    }
    bool failed() const { return failed_; }
    // How many bytes of the stream have been taken.
    uint64_t offset() const { return base_ + pos_; }
    // The bytes read ahead and not yet taken, and taking n of them.
    std::string_view window() const { return std::string_view(buffer_.data() + pos_, end_ - pos_); }
    void skip(std::size_t n) { pos_ += n; }

  private:
    bool refill() {
        if (failed_ || at_end_) {
            return false;
        }
        ssize_t n = input_.read(buffer_.data(), buffer_.size());
        if (n <= 0) {
            failed_ = n < 0;
            at_end_ = true;
            return false;
        }
        base_ += end_;
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }

    zmf::io::ByteSource& input_;
    std::array<char, 1 << 16> buffer_{};
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    uint64_t base_ = 0;  // the offset of the buffer's first byte
    bool at_end_ = false;
    bool failed_ = false;
};

class Parser {
  public:
    Parser(Reader& reader, InstructionHandler& handler) : in_(reader), out_(handler) {}

    void run() {
        while (true) {
            out_.boundary(in_.offset());
            int c = in_.get();
            if (c == kEnd) {
                return;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == words::kTerminator) {
                continue;
            }
            out_.instruction_starts(in_.offset() - 1);
            if (c == kEsc) {
                escape();
                continue;
            }
            int next = in_.peek();
            if (c == 'L' && (next == '-' || next == '+' || is_digit(next))) {
                line_type();
                continue;
            }
            if (is_lower(c) && is_lower(next)) {
                // A mnemonic in lower case: some plotters take it, and what it does cannot be
                // known here. It is passed over with what follows it, as other text is.
                in_.get();
                const char name[2] = {static_cast<char>(c), static_cast<char>(next)};
                unknown_text(std::string_view(name, 2));
                continue;
            }
            if (!is_upper(c) || !is_upper(next)) {
                skip_instruction();
                continue;
            }
            in_.get();
            mnemonic(static_cast<char>(c), static_cast<char>(next));
        }
    }

  private:
    // Passes over text up to and including the next ";" or line feed, or up to an ESC, which
    // may begin a device-control sequence.
    void skip_instruction() {
        out_.skipped();
        while (true) {
            int c = in_.peek();
            if (c == kEsc) {
                return;
            }
            in_.get();
            if (c == kEnd || c == words::kTerminator || c == '\n') {
                return;
            }
        }
    }

    // The rest of what an ESC begins: a device-control sequence (and whether the stream held
    // it whole), or a pair of data bytes.
    struct Escaped {
        bool sequence = false;
        char letter = 0;
        bool whole = true;
    };
    Escaped after_escape() {
        if (in_.peek() != '.') {
            in_.get();  // the pair's second byte (nothing at the end of the stream)
            return {};
        }
        in_.get();
        int letter = in_.get();
        if (letter == kEnd) {
            return {true, 0, false};
        }
        device_control::Scan scan = device_control::step(
            device_control::step(device_control::step({}, kEsc), '.'), static_cast<char>(letter));
        while (!scan.clean()) {
            int c = in_.peek();
            if (c == kEnd) {
                return {true, static_cast<char>(letter), false};
            }
            if (!device_control::continues(scan, static_cast<char>(c))) {
                break;  // a byte that is no parameter ends it, and is read on its own
            }
            scan = device_control::step(scan, static_cast<char>(in_.get()));
        }
        return {true, static_cast<char>(letter), true};
    }

    // ESC where an instruction may begin: a device-control sequence, or a pair of data bytes
    // that is no instruction.
    void escape() {
        Escaped e = after_escape();
        if (!e.sequence) {
            out_.skipped();
            return;
        }
        out_.device_control(e.letter, e.whole && device_control::known_effect(e.letter));
    }

    // Reads one number; returns false (nothing consumed but blanks and commas) when the
    // instruction's numbers have ended. The value is the decimal text correctly rounded; one
    // too large to hold becomes infinite and marks the instruction as not understood.
    bool number(double& value, bool& ok) {
        while (true) {
            int c = in_.peek();
            if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                in_.get();
                continue;
            }
            if (c == words::kTerminator) {
                in_.get();
                return false;
            }
            if (!(is_digit(c) || c == '-' || c == '+' || c == '.')) {
                return false;
            }
            break;
        }
        if (whole_number(value)) {
            return true;
        }
        // The text is kept up to kMaxNumberText characters; digits beyond that still count
        // in the integer part (as a too large number) and are dropped from the fraction.
        std::array<char, kMaxNumberText + 2> text;  // only its first length bytes are read
        std::size_t length = 0;
        bool too_large = false;
        int c = in_.peek();
        if (c == '-' || c == '+') {
            if (c == '-') {
                text[length++] = '-';
            }
            in_.get();
        }
        bool digits = false;
        while (is_digit(in_.peek())) {
            char d = static_cast<char>(in_.get());
            if (length < kMaxNumberText) {
                text[length++] = d;
            } else {
                too_large = true;
            }
            digits = true;
        }
        if (in_.peek() == '.') {
            in_.get();
            if (length < kMaxNumberText) {
                text[length++] = '.';
            }
            while (is_digit(in_.peek())) {
                char d = static_cast<char>(in_.get());
                if (length < kMaxNumberText) {
                    text[length++] = d;
                }
                digits = true;
            }
        }
        double v = 0;
        if (!digits || too_large ||
            std::from_chars(text.data(), text.data() + length, v).ec != std::errc{} ||
            !std::isfinite(v)) {
            ok = false;
        }
        value = v;
        return true;
    }

    // A whole number of up to 15 digits, nearly every number of a stream, read straight from
    // the bytes read ahead, where they hold it and what follows it; it is exact in a double as
    // it stands. Returns false, taking nothing, for every other number.
    bool whole_number(double& value) {
        std::string_view w = in_.window();
        std::size_t i = w.size() > 0 && (w[0] == '-' || w[0] == '+') ? 1 : 0;
        std::size_t first = i;
        uint64_t whole = 0;
        while (i < w.size() && i - first <= kExactDigits && is_digit(w[i])) {
            whole = whole * 10 + static_cast<uint64_t>(w[i] - '0');
            ++i;
        }
        std::size_t count = i - first;
        if (count == 0 || count > kExactDigits || i == w.size() || w[i] == '.') {
            return false;
        }
        in_.skip(i);
        double v = static_cast<double>(whole);
        value = w[0] == '-' ? -v : v;
        return true;
    }

    // Whether a number follows (past blanks and commas), taking only those.
    bool starts_number() {
        while (true) {
            int c = in_.peek();
            if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                in_.get();
                continue;
            }
            return is_digit(c) || c == '-' || c == '+' || c == '.';
        }
    }

    // Reads all numbers of an instruction, keeping the first kMaxArgs.
    std::size_t numbers(std::array<double, kMaxArgs>& args, bool& ok) {
        std::size_t count = 0;
        double v = 0;
        while (number(v, ok)) {
            if (count < kMaxArgs) {
                args[count] = v;
            }
            ++count;
        }
        return count;
    }

    void line_type() {
        std::array<double, kMaxArgs> args{};
        bool ok = true;
        std::size_t n = numbers(args, ok);
        if (!ok || n == 0) {
            out_.skipped();
            return;
        }
        out_.line_type(static_cast<int>(std::lround(std::fmax(-9, std::fmin(9, args[0])))));
    }

    // The points of PU, PD, PA or PR, after the call that says which: each pair of numbers is
    // a point; a number that cannot be one, or a number left without its pair, makes the
    // instruction not understood (the points before it are taken).
    void coordinate_list() {
        double x = 0;
        double v = 0;
        bool have_x = false;
        bool ok = true;
        while (number(v, ok)) {
            if (!ok) {
                continue;
            }
            if (!is_plotter_coordinate(v)) {
                ok = false;
                continue;
            }
            if (!have_x) {
                x = v;
                have_x = true;
            } else {
                out_.point(x, v);
                have_x = false;
            }
        }
        if (!ok || have_x) {
            out_.skipped();
        }
    }

    // A mnemonic whose effect is not known, and the rest of its text up to the next ";" or
    // line end (or ESC).
    void unknown_text(std::string_view m) {
        out_.unknown(m);
        while (true) {
            int c = in_.peek();
            if (c == kEsc) {
                return;
            }
            in_.get();
            if (c == kEnd || c == words::kTerminator || c == '\n') {
                return;
            }
        }
    }

    // A label runs to its ETX. ESC K switches to two-byte characters (JIS X 0208 pairs) and
    // ESC H back to one-byte ones; a device-control sequence within it is the plotter's, not
    // the label's; other control bytes draw nothing.
    void label() {
        bool two_byte = false;
        while (true) {
            int c = in_.get();
            if (c == kEnd || c == kEtx) {
                out_.label_end(c == kEtx);
                return;
            }
            if (c == kEsc && (in_.peek() == 'K' || in_.peek() == 'H')) {
                two_byte = in_.get() == 'K';
                continue;
            }
            if (c == kEsc && in_.peek() == '.') {
                after_escape();
                continue;
            }
            InstructionHandler::LabelChar ch{false, static_cast<uint16_t>(c)};
            if (two_byte) {
                int lo = in_.get();
                if (lo == kEnd) {
                    out_.label_end(false);
                    return;
                }
                ch = {true, static_cast<uint16_t>((c << 8) | lo)};
            } else if (c < 0x20) {
                continue;
            }
            out_.label_char(ch);
        }
    }

    void mnemonic(char a, char b) {
        const char name[2] = {a, b};
        std::string_view m(name, 2);
        if (m == words::kLabel) {
            label();
            return;
        }
        if (m == words::kPenUp || m == words::kPenDown) {
            out_.pen(m == words::kPenDown);
            coordinate_list();
            return;
        }
        if ((m == words::kPlotAbsolute || m == words::kPlotRelative) && starts_number()) {
            if (m == words::kPlotAbsolute) {
                out_.absolute();
            } else {
                out_.relative();
            }
            coordinate_list();
            return;
        }
        std::array<double, kMaxArgs> args{};
        bool ok = true;
        std::size_t n = numbers(args, ok);
        if (!ok) {
            out_.skipped();
            return;
        }
        if (m == words::kInitialize && n == 0) {
            out_.initialise();
        } else if (m == words::kPlotAbsolute && n == 0) {
            out_.absolute();
        } else if (m == words::kPlotRelative && n == 0) {
            out_.relative();
        } else if (m == words::kVelocity && n >= 1) {
            out_.speed(args[0]);
        } else if (m == words::kSelectPen && n == 0) {
            out_.select_pen(std::nullopt);
        } else if (m == words::kSelectPen) {
            out_.select_pen(static_cast<int>(std::fmax(-1, std::fmin(1000000, args[0]))));
        } else if ((m == words::kArcAbsolute || m == words::kArcRelative) && n >= 3 &&
                   !(is_plotter_coordinate(args[0]) && is_plotter_coordinate(args[1]))) {
            out_.skipped();
        } else if (m == words::kArcAbsolute && n >= 3) {
            out_.arc(args[0], args[1], args[2], n >= 4 ? args[3] : 5.0);
        } else if (m == words::kArcRelative && n >= 3) {
            out_.relative_arc(args[0], args[1], args[2], n >= 4 ? args[3] : 5.0);
        } else if (m == words::kCircle && n >= 1 && !is_plotter_coordinate(args[0])) {
            out_.skipped();
        } else if (m == words::kCircle && n >= 1) {
            out_.circle(args[0], n >= 2 ? args[1] : 5.0);
        } else if (m == words::kDirection && n >= 2) {
            out_.direction(args[0], args[1]);
        } else if (m == words::kDirection && n == 0) {
            out_.direction(1, 0);
        } else if (m == words::kSlant) {
            out_.slant(n >= 1 ? args[0] : 0.0);
        } else if (m == words::kSizeAbsolute && n >= 2 &&
                   (std::fabs(args[0]) > kMaxSizeCm || std::fabs(args[1]) > kMaxSizeCm)) {
            out_.skipped();
        } else if (m == words::kSizeAbsolute && n >= 2) {
            out_.size(args[0], args[1]);
        } else {
            out_.unknown(m);
        }
    }

    Reader& in_;
    InstructionHandler& out_;
};

}  // namespace

bool parse_stream(zmf::io::ByteSource& input, InstructionHandler& handler) {
    Reader reader(input);
    Parser parser(reader, handler);
    parser.run();
    return !reader.failed();
}

}  // namespace zmf::rdgl
