/*
 * Turns a reel into the text of a project file and back, and refuses damaged or oversized input.
 * Reading narrows step by step: read checks the path and size, decode parses the text and checks
 * its outer shape, and the reel is then converted and its values tested. Failures on the reading
 * side all come out as an empty optional, while encode throws. A caller can give up early through
 * `stopped`, which is handed down to the parser.
 */
#include <Vantrel/Document/ProjectFile.h>

#include <VantrelKit/StoredJson.h>

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vantrel::ProjectFile {

namespace {

// Values no edit can make: a file holding them is damaged, however well-formed its JSON.
bool possible(const VantrelKit::Reel& reel) {
    // Zero lengths pass, and so does a reel with no pieces, since all_of holds for an empty list.
    const bool piecesPossible = std::all_of(reel.pieces.begin(), reel.pieces.end(), [](const auto& p) {
        return p.sourceStart >= 0 && p.sourceDuration >= 0 && p.timelineDuration >= 0;
    });
    // The end needs no test of its own against 0: it is at least the start, which is.
    const bool selectionPossible =
        !reel.selection || (reel.selection->start >= 0 && reel.selection->start <= reel.selection->end);
    return piecesPossible && selectionPossible;
}

} // namespace

std::string encode(const VantrelKit::Reel& reel) {
    // nlohmann's objects are ordered maps, so every object's keys come out sorted.
    nlohmann::json file = nlohmann::json::object();
    file["reel"] = reel;
    file["version"] = version;
    // dump throws on text that is not valid UTF-8. Rethrowing it as StoredFormError keeps the JSON
    // library's types away from callers.
    try {
        return file.dump(2) + "\n";
    } catch (const nlohmann::json::exception& e) {
        throw VantrelKit::StoredFormError(e.what());
    }
}

std::optional<VantrelKit::Reel> decode(const QByteArray& bytes, const std::function<bool()>& stopped) {
    // Size and nesting are checked before the parser builds anything: a hostile text costs no memory.
    nlohmann::json file;
    try {
        file = VantrelKit::parseStored(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                       VantrelKit::deepestStoredNesting, stopped);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!file.is_object())
        return std::nullopt;
    const auto versionAt = file.find("version");
    const auto reelAt = file.find("reel");
    if (versionAt == file.end() || !versionAt->is_number_integer() || reelAt == file.end())
        return std::nullopt;
    // Asked again before the conversion, the second long step. An empty function is tested first
    // because calling one throws.
    if (stopped && stopped())
        return std::nullopt;
    // Converting throws when a field is absent or of the wrong type; that counts as no project.
    try {
        auto reel = reelAt->get<VantrelKit::Reel>();
        if (!possible(reel))
            return std::nullopt;
        return reel;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<VantrelKit::Reel> read(const QString& path, const std::function<bool()>& stopped) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > maximumSize || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte more than allowed, so a file that grew after the size check shows itself
    // and is refused. Exactly 64 MiB still passes.
    const QByteArray bytes = file.read(maximumSize + 1);
    if (bytes.size() > maximumSize)
        return std::nullopt;
    return decode(bytes, stopped);
}

bool isProjectPath(const QString& path) {
    // Only the text after the last dot counts: "cut.mov.HALVORIN" is a project, "cut.halvorin.mov"
    // is not.
    return QFileInfo(path).suffix().compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
}

} // namespace vantrel::ProjectFile
