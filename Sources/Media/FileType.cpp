/*
 * Turns a path's extension into a file type, and a file type into FFmpeg's muxer name.
 */
#include <Media/FileType.h>

#include <cctype>
#include <filesystem>

namespace media {

const char* muxerName(FileType type) {
    return type == FileType::quickTimeMovie ? "mov" : "mp4";
}

FileType fileTypeForPath(const std::string& path) {
    auto ext = std::filesystem::path(path).extension().string();
    // Bytes of a non-ASCII extension can be negative as char, which tolower must not be given.
    for (auto& ch : ext)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".mov" ? FileType::quickTimeMovie : FileType::mpeg4;
}

} // namespace media
