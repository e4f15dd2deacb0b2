// A value, or the failure that stopped it: what a step that makes something gives back. A
// Result is never dropped unread ([[nodiscard]]); its failure is a Status, with its kind and
// the message that says it to a person.
#pragma once

#include <optional>
#include <utility>

#include "io/status.hpp"

namespace zmf::io {

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts to success
    Result(Status failure) : failure_(std::move(failure)) {
        if (failure_.ok()) {
            failure_ = Status::failure("no value");
        }
    }

    bool ok() const { return value_.has_value(); }
    // The value; only where ok().
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The failure; success where ok().
    const Status& status() const { return failure_; }
    const std::string& message() const { return failure_.message(); }

  private:
    std::optional<T> value_;
    Status failure_;
};

}  // namespace zmf::io
