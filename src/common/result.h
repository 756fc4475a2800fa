// Errors are values: a Result holds either the value or one error text (Chinese for anything the
// page shows). TRY keeps a chain of fallible steps reading straight down.
#pragma once

#include <cassert>
#include <optional>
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

// E is the error type: the text-carrying Error everywhere, except where a module keeps a richer
// error value of its own (the recognition engine's OCRError).
template <class T, class E = Error>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, E>) Result(U&& value)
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
    const T& operator*() const& { return value(); }

    const E& error() const {
        assert(!ok());
        return std::get<1>(v_);
    }
    const std::string& error_text() const { return error().text; }
    E&& take_error() && {
        assert(!ok());
        return std::get<1>(std::move(v_));
    }

  private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    Result() = default;
    Result(E e) : err_(std::move(e)) {}

    bool ok() const { return !err_; }
    explicit operator bool() const { return ok(); }
    void value() const { assert(ok()); }
    const E& error() const {
        assert(!ok());
        return *err_;
    }
    const std::string& error_text() const { return error().text; }
    E&& take_error() && {
        assert(!ok());
        return std::move(*err_);
    }

  private:
    std::optional<E> err_;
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
