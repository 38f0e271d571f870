// The project file: one window's edit as JSON, {"reel": …, "version": 1}, pretty-printed with sorted keys.
#pragma once

#include <VantrelKit/Reel.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace vantrel::ProjectFile {

inline constexpr int version = 1;
inline constexpr const char* extension = "halvorin";
// Larger files are refused before they are read: no edit needs anywhere near this much.
inline constexpr qint64 maximumSize = 64 * 1024 * 1024;

// Throws VantrelKit::StoredFormError for a path or marker name that is not valid UTF-8.
std::string encode(const VantrelKit::Reel& reel);
// Nothing unless the text is a JSON object with a well-formed "reel" and an integer "version" (any value),
// and the reel holds only values an edit can make: no piece with a negative start or length, no selection
// that starts before 0 or ends before it starts.
// A decode that `stopped` ends early (its result no longer wanted) gives nothing.
std::optional<VantrelKit::Reel> decode(const QByteArray& bytes, const std::function<bool()>& stopped = {});
// The whole file, decoded; nothing when it cannot be read, is too large or is no project.
std::optional<VantrelKit::Reel> read(const QString& path, const std::function<bool()>& stopped = {});

// Whether a path names a project by its extension, ignoring case.
bool isProjectPath(const QString& path);

} // namespace vantrel::ProjectFile
