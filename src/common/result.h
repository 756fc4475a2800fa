// Errors are values: a Result holds either the value or one error text (Chinese for anything the
// page shows). TRY keeps a chain of fallible steps reading straight down.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qb {

struct Error {
    std::string text;
};

inline Error error(std::string text) {
    return Error{std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error>) Result(U&& value)
        : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    const std::string& error_text() const {
        assert(!ok());
        return std::get<1>(v_).text;
    }
    Error&& take_error() && {
        assert(!ok());
        return std::get<1>(std::move(v_));
    }

  private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error e) : err_(std::move(e)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const { assert(ok()); }
    const std::string& error_text() const {
        assert(!ok());
        return err_.text;
    }
    Error&& take_error() && {
        assert(!ok());
        return std::move(err_);
    }

  private:
    Error err_;
    bool failed_ = false;
};

}  // namespace qb

// Evaluates a Result; on failure returns its error from the enclosing function, else yields the
// value.
#define TRY(expr)                                   \
    ({                                              \
        auto _qb_try = (expr);                      \
        if (!_qb_try.ok())                          \
            return std::move(_qb_try).take_error(); \
        std::move(_qb_try).value();                 \
    })
