// The two kinds of movie file the engine writes.
#pragma once

#include <string>

namespace media {

enum class FileType { mpeg4, quickTimeMovie };

// The muxer for a file type: "mp4" or "mov".
const char* muxerName(FileType type);
// A QuickTime movie when the path's extension is "mov" in any case, else MPEG-4.
FileType fileTypeForPath(const std::string& path);

} // namespace media
