// Where bytes to be written go: a C stream or a string. The preview writes its picture
// through it, and both programs write their messages through it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zmf::io {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Returns false when the bytes could not all be written.
    virtual bool write(std::string_view bytes) = 0;
};

// A C stream (standard error, an opened file). The stream stays the caller's.
class FileSink : public ByteSink {
  public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    bool write(std::string_view bytes) override;

  private:
    std::FILE* file_;
};

// Collects the bytes in a string (tests and fuzzing).
class StringSink : public ByteSink {
  public:
    explicit StringSink(std::string& text) : text_(text) {}
    bool write(std::string_view bytes) override {
        text_.append(bytes);
        return true;
    }

  private:
    std::string& text_;
};

}  // namespace zmf::io
