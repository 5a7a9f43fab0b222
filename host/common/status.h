// The one way the host side reports a failure: a function that can fail
// returns a Status (success, or a failure with its message) or a Result<T>
// (a value, or a failure with its message). Nothing on the host side throws
// but std::bad_alloc, which the public entry points catch.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace gmdc_host {

class [[nodiscard]] Status {
  public:
    // Success.
    Status() = default;
    static Status Failure(std::string message) { return Status(std::move(message)); }

    bool ok() const { return !failed_; }
    // The failure's message; empty on success.
    const std::string& message() const { return message_; }

  private:
    explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

    bool failed_ = false;
    std::string message_;
};

inline Status Failure(std::string message) {
    return Status::Failure(std::move(message));
}

template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    // A failure; a Status that is ok stands for a failure without a message.
    Result(Status failure) : status_(failure.ok() ? Failure("") : std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    const std::string& message() const { return status_.message(); }
    const Status& status() const { return status_; }

    // The value; only when ok().
    T& value() { return *value_; }
    const T& value() const { return *value_; }

  private:
    std::optional<T> value_;
    Status status_;
};

} // namespace gmdc_host
