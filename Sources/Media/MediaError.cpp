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
    // What the system says about the file itself is plain; what a demuxer or decoder says about its bytes
    // ("Operation not permitted", "Cannot allocate memory" from a damaged header) is not.
    switch (code) {
    case AVERROR(ENOENT):
    case AVERROR(EACCES):
    case AVERROR(ENOTDIR):
    case AVERROR(EISDIR):
    case AVERROR(ENAMETOOLONG):
    case AVERROR(ELOOP):
    case AVERROR(EIO):
    case AVERROR(ETIMEDOUT):
    case AVERROR(ECONNREFUSED):
    case AVERROR(ECONNRESET):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
        return {sentence(shownName(path) + " could not be read: " + errorText(code)), code};
    case AVERROR_EXIT:
        return {shownName(path) + " could not be read: the reading was stopped.", code};
    case AVERROR_HTTP_NOT_FOUND:
        return {shownName(path) + " could not be read: the server has no such file.", code};
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_UNAUTHORIZED:
        return {shownName(path) + " could not be read: the server refused it.", code};
    default:
        return {shownName(path) + " is damaged or is not a movie.", code};
    }
}

MediaError MediaError::reading(const std::string& path, const std::string& reason) {
    return {sentence(shownName(path) + " could not be read: " + reason), 0};
}

MediaError MediaError::writing(const std::string& path, int code) {
    if (code == AVERROR(ENOMEM))
        return {shownName(path) + " could not be written: there was not enough memory.", code};
    if (code == AVERROR(ENOSPC))
        return {shownName(path) + " could not be written: the disk is full.", code};
    if (code == AVERROR_EXIT)
        return {shownName(path) + " could not be written: the writing was stopped.", code};
    // A muxer's "not yet implemented": a track its header took but its packets cannot be stored.
    if (code == AVERROR_PATCHWELCOME)
        return {shownName(path) +
                    " could not be written: this kind of file cannot hold its tracks as they are.",
                code};
    return {sentence(shownName(path) + " could not be written: " + errorText(code)), code};
}

MediaError MediaError::writing(const std::string& path, const std::string& reason) {
    return {sentence(shownName(path) + " could not be written: " + reason), 0};
}

} // namespace media
