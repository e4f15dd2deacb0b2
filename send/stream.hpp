// The plotter stream being sent: a file (the standard input is first kept in a temporary
// file, so that it can be read again), its identity for a journal, and a scanner that finds
// its instruction boundaries and pen selections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rdgl::send {

struct StreamFile {
    int fd = -1;
    uint64_t size = 0;
    // FNV-1a of every byte: with the size, what a journal checks a stream against.
    uint64_t hash = 0;
};

// Opens name ("-": the standard input) and reads it once for its size and hash. Returns an
// error text, empty on success.
std::string open_stream(const std::string& name, StreamFile& stream);
void close_stream(StreamFile& stream);

// Reads up to size bytes from offset; the count, 0 at the end, -1 on an error.
long read_stream(const StreamFile& stream, uint64_t offset, char* data, std::size_t size);

// Finds where instructions end (after their ";", or the ETX of a label, or where the next
// mnemonic begins) and where pen selections begin, over bytes fed in order.
class InstructionScanner {
  public:
    struct PenSelection {
        uint64_t at;  // where the SP instruction begins
        int pen;      // 0 for "SP;"
    };

    void feed(std::string_view bytes, uint64_t offset, std::vector<PenSelection>& pens);
    // The end of the last whole instruction fed.
    uint64_t last_boundary() const { return last_boundary_; }
    // Where the instruction in progress begins, if one is.
    std::optional<uint64_t> open_instruction() const;
    // True when the instruction in progress is, or may yet turn out to be, a pen selection.
    bool pen_selection_open() const;
    // What ends the instruction in progress: the ETX of a label, ";" for another, nothing
    // between instructions.
    std::string_view terminator() const;

  private:
    enum class State { between, first_letter, arguments, label };
    void begin_instruction(uint64_t at, char letter);
    void end_instruction(uint64_t at, std::vector<PenSelection>& pens);

    State state_ = State::between;
    uint64_t start_ = 0;
    uint64_t last_boundary_ = 0;
    char mnemonic_[2] = {0, 0};
    int pen_ = 0;
    bool pen_digits_ = false;
};

}  // namespace rdgl::send
