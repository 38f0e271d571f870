// A recorder standing in for the document, and helpers to run an export to its end.
#pragma once

#include <Vantrel/Document/ExportEngine.h>

#include "../../Support/GuiApplication.h"
#include "../../Support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace exportfixture {

using testsupport::second;

// What the engine told its document, in order.
struct Status {
    std::vector<bool> busy;
    double progress = -1;
    std::vector<QString> lines; // every status text, failures too
    bool problem = false;
    QString last() const { return lines.empty() ? QString() : lines.back(); }
};

// An engine whose every report is recorded in `status`.
struct RecordedEngine : vantrel::ExportEngine {
    RecordedEngine(Status& status, vantrel::ExportPreferences preferences)
        : ExportEngine(std::move(preferences)) {
        connect(this, &ExportEngine::busyChanged, [&status](bool on) { status.busy.push_back(on); });
        connect(this, &ExportEngine::progressChanged, [&status](double value) { status.progress = value; });
        connect(this, &ExportEngine::said, [&status](const QString& text) {
            status.lines.push_back(text);
            status.problem = false;
        });
        connect(this, &ExportEngine::failed, [&status](const QString& text) {
            status.lines.push_back(text);
            status.problem = true;
        });
    }
};

struct Preferences {
    bool chapters = true;
    bool reveal = false;
    std::vector<QString> revealed;
    vantrel::ExportPreferences get() {
        return {[this] { return chapters; }, [this] { return reveal; },
                [this](const QString& path) { revealed.push_back(path); }};
    }
};

// Processes events until the engine has told the document it is no longer busy (true), or two minutes
// have passed. The engine may end within start() when it fails early, so the answer comes from what it said.
inline bool finish(const Status& status) {
    auto ended = [&] { return !status.busy.empty() && !status.busy.back(); };
    guiapp::waitUntil(ended, 120'000);
    QCoreApplication::processEvents();
    return ended();
}

using guiapp::settle;
using guiapp::waitUntil;

using testsupport::entries;

using testsupport::freshDir;

// A reel of one piece of a movie.
inline VantrelKit::Reel pieceOf(const std::filesystem::path& movie, VantrelKit::Micros start,
                                VantrelKit::Micros length) {
    VantrelKit::Reel reel;
    reel.media.push_back({VantrelKit::Uuid::random(), movie.string(), std::nullopt});
    reel.pieces.push_back({VantrelKit::Uuid::random(), reel.media[0].id, start, length, length});
    return reel;
}

inline VantrelKit::Reel marked(VantrelKit::Reel reel, std::vector<VantrelKit::Micros> at) {
    for (auto t : at)
        reel.marks.push_back({VantrelKit::Uuid::random(), t, "Mark " + std::to_string(t)});
    return reel;
}

} // namespace exportfixture
