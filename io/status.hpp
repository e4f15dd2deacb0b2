// The one shape of a result that can fail: whether it did, what kind of failure it was, and
// the message that says so to a person. A Status is never dropped unread ([[nodiscard]]).
#pragma once

#include <string>
#include <utility>

namespace zmf::io {

// What kind of failure: the ones a caller tells apart, and any other.
enum class Fault {
    none,
    refused,  // what was named is not allowed (a path a policy refuses)
    missing,  // what was named is not there (an unplugged adapter)
    busy,     // another program holds it
    gone,     // the device went away while in use (an adapter unplugged, a line hung up)
    failed,   // anything else
};

class [[nodiscard]] Status {
  public:
    Status() = default;  // success
    static Status failure(std::string message, Fault fault = Fault::failed) {
        Status status;
        status.fault_ = fault == Fault::none ? Fault::failed : fault;
        status.message_ = std::move(message);
        return status;
    }

    bool ok() const { return fault_ == Fault::none; }
    Fault fault() const { return fault_; }
    // Empty on success.
    const std::string& message() const { return message_; }

  private:
    Fault fault_ = Fault::none;
    std::string message_;
};

}  // namespace zmf::io
