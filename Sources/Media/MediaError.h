// Failures of the media engine, each with a finished user sentence.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace media {

struct MediaError {
    std::string text; // a finished sentence ending with a period; never empty
    int code = 0;     // FFmpeg's code when there is one

    // "clip.mov could not be read: No such file or directory." for what the system says about the file;
    // "clip.mov is damaged or is not a movie." for what FFmpeg finds wrong in its bytes.
    static MediaError reading(const std::string& path, int code);
    static MediaError reading(const std::string& path, const std::string& reason);
    // "clip.mov could not be written: the disk is full."
    static MediaError writing(const std::string& path, int code);
    static MediaError writing(const std::string& path, const std::string& reason);

    friend bool operator==(const MediaError&, const MediaError&) = default;
};

// A value or the error that kept it from being made.
template <class T, class E = MediaError> class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(E error) : state_(std::move(error)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

// Success with no value, or the error.
using Status = Result<std::monostate>;
inline Status success() {
    return std::monostate{};
}

} // namespace media
