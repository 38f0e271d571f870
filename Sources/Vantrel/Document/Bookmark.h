// A source movie's bookmark: a small JSON record of where and what the file was when the project was saved
// (absolute path, device, inode, size, modification time). It finds a movie moved beside the project, and
// never takes a different file for it.
#pragma once

#include <VantrelKit/Reel.h>

#include <QString>

#include <optional>

namespace vantrel::Bookmark {

// Nothing when the path names no regular file.
std::optional<VantrelKit::Bytes> make(const QString& path);
// The recorded path when it still names a regular file; else the same file name beside the project when its
// size and modification time agree; else nothing. Bytes that are no bookmark give nothing.
std::optional<QString> resolve(const VantrelKit::Bytes& bookmark, const QString& projectPath);

} // namespace vantrel::Bookmark
