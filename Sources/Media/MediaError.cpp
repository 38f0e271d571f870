#include <Media/FFmpeg.h>
#include <Media/MediaError.h>

#include <filesystem>

namespace media {

namespace {

// Users see the file's name, not where it lives.
std::string shownName(const std::string& path) {
    auto name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

std::string sentence(std::string text) {
    if (text.empty() || text.back() != '.')
        text += '.';
    return text;
}

} // namespace

std::string errorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return buffer;
}

MediaError MediaError::reading(const std::string& path, int code) {
    return {sentence(shownName(path) + " could not be read: " + errorText(code)), code};
}

MediaError MediaError::reading(const std::string& path, const std::string& reason) {
    return {sentence(shownName(path) + " could not be read: " + reason), 0};
}

MediaError MediaError::writing(const std::string& path, int code) {
    return {sentence(shownName(path) + " could not be written: " + errorText(code)), code};
}

MediaError MediaError::writing(const std::string& path, const std::string& reason) {
    return {sentence(shownName(path) + " could not be written: " + reason), 0};
}

} // namespace media
