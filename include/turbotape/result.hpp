// The library's one way of reporting failure: a value or an Error, never a printed message.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace turbotape {

// What kind of failure; the front ends choose their messages and exit statuses from it.
enum class ErrorKind {
    cannot_read,         // a read failed or came short where the bytes had to be there
    cannot_write,        // a write, flush or close failed
    not_recognised,      // the bytes are not of the expected format at all
    unsupported_format,  // the format is recognised, but this variant of it is not handled
    limit_reached,       // a size or count limit of a format would be passed
    invalid_input,       // the input is of the format but its contents are unusable
    interrupted,         // the caller's stop flag ended the work before it was done
};

struct Error {
    ErrorKind kind;
    std::string detail;  // free text for messages and logs, may be empty
};

// Either a T or an Error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

}  // namespace turbotape
