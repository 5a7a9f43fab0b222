// The one way the host side reports a failure: a function that can fail
// returns a Status (success, or a failure with its message) or a Result<T>
// (a value, or a failure with its message), the plug-ins' Outcome (outcome.h)
// with a Status for its reason. Nothing on the host side throws
// but std::bad_alloc, which the public entry points catch.
#pragma once

#include <string>
#include <utility>

#include "outcome.h"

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

// A value, or the failure (a Status that is not ok) that left none: the
// plug-ins' Outcome with a Status for its reason.
template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : held_(std::move(value)) {}
    // A failure; a Status that is ok stands for a failure without a message.
    Result(Status failure) : held_(failure.ok() ? Failure("") : std::move(failure)) {}

    bool ok() const { return held_.ok(); }
    // The failure's message; empty for a value.
    const std::string& message() const { return status().message(); }
    // The failure, or a Status that is ok for a value.
    const Status& status() const {
        static const Status kOk;
        return held_.ok() ? kOk : held_.stop();
    }

    // The value; only when ok(). Asking a failure for its value stops the
    // program in every build, with the failure's message.
    T& value() {
        if (!ok())
            gmdc::FailedCheck("value() of a failed Result", message().c_str());
        return held_.value();
    }
    const T& value() const {
        if (!ok())
            gmdc::FailedCheck("value() of a failed Result", message().c_str());
        return held_.value();
    }

  private:
    gmdc::Outcome<T, Status> held_;
};

} // namespace gmdc_host
