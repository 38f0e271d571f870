// The failures of opening, building and exporting movies, each with the sentence the user sees.
#pragma once

#include <string>
#include <utility>

namespace vantrel {

class PlayerError {
public:
    enum class Kind { unreadable, exportFailed, noPreset, empty, wouldOverwrite, stream };

    static PlayerError unreadable(std::string name) { return {Kind::unreadable, std::move(name)}; }
    static PlayerError exportFailed(std::string sentence) {
        return {Kind::exportFailed, std::move(sentence)};
    }
    static PlayerError noPreset(std::string deliveryName) {
        return {Kind::noPreset, std::move(deliveryName)};
    }
    static PlayerError empty() { return {Kind::empty, {}}; }
    static PlayerError wouldOverwrite() { return {Kind::wouldOverwrite, {}}; }
    static PlayerError stream() { return {Kind::stream, {}}; }

    Kind kind() const noexcept { return kind_; }
    const std::string& payload() const noexcept { return payload_; }

    // Built when asked for; nothing but the case and its payload is kept.
    std::string errorDescription() const;

private:
    PlayerError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

} // namespace vantrel
