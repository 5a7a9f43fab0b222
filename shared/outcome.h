// The one way a step says it could not go on. A step that makes a value
// returns an Outcome: its value, or the reason it stopped. A step that only
// checks or fills returns a Stop, which is empty when it went through. The
// plug-ins' reason is a Stop, the text the user is shown (one of the fixed
// texts, or a text with values in it that the Stop owns); the host side builds
// its Result on the same template with a reason of its own. Asking an Outcome
// for what it does not hold (the value of a stop, the reason of a value) is a
// fault of the caller: it stops the program with a message in every build,
// never reading an empty value.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace gmdc {

// The text that ends a run: none, one of the fixed texts (static storage), or
// a text with values in it, which it owns.
class Stop {
  public:
    Stop() = default;
    // A fixed text; a null one is no text.
    Stop(const char* fixed) : fixed_(fixed) {}
    static Stop Owned(std::string text) {
        Stop stop;
        stop.owned_ = std::move(text);
        stop.isOwned_ = true;
        return stop;
    }

    explicit operator bool() const { return isOwned_ || fixed_ != nullptr; }
    // The text, or null for none; valid while this value lives unchanged.
    const char* Text() const { return isOwned_ ? owned_.c_str() : fixed_; }
    // The fixed text, or null for none or an owned one.
    const char* Fixed() const { return isOwned_ ? nullptr : fixed_; }

  private:
    const char* fixed_ = nullptr;
    std::string owned_;
    bool isOwned_ = false;
};

// Stops the program on a caller's fault, in every build: WHAT goes to the
// error stream first (DETAIL after it when given).
[[noreturn]] inline void FailedCheck(const char* what, const char* detail = nullptr) {
    std::fprintf(stderr, "%s%s%s\n", what, detail != nullptr ? ": " : "",
                 detail != nullptr ? detail : "");
    std::fflush(stderr);
    std::abort();
}

// A value of T, or the reason (of type Reason) why there is none.
template <typename T, typename Reason = Stop> class [[nodiscard]] Outcome {
  public:
    // A value: anything T is made from (forwarded, so that a value passed on
    // from a wrapper such as the host's Result is moved once).
    template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                          !std::is_same_v<std::decay_t<U>, Reason>>>
    Outcome(U&& value) : value_(std::forward<U>(value)) {}
    Outcome(Reason stop) : stop_(std::move(stop)) {}

    bool ok() const { return value_.has_value(); }
    bool stopped() const { return !ok(); }

    // The value; only when ok() (checked).
    T& value() {
        if (!ok())
            FailedCheck("value() of an outcome that stopped");
        return *value_;
    }
    const T& value() const {
        if (!ok())
            FailedCheck("value() of an outcome that stopped");
        return *value_;
    }
    // The reason; only when stopped() (checked).
    Reason& stop() {
        if (!stopped())
            FailedCheck("stop() of an outcome that holds a value");
        return stop_;
    }
    const Reason& stop() const {
        if (!stopped())
            FailedCheck("stop() of an outcome that holds a value");
        return stop_;
    }

  private:
    std::optional<T> value_;
    Reason stop_;
};

} // namespace gmdc
