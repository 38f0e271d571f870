// A document over its own preferences, recent list, bench and scripted prompter, plus small real movies.
#pragma once

#include <GuiApplication.h>
#include <ScriptedPrompter.h>
#include <TestSupport.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/DocumentWindow.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>
#include <Media/Player.h>

#include <QCoreApplication>
#include <QFuture>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace docfixture {

using VantrelKit::Micros;

inline QString scratchPath(const std::string& name) {
    return QString::fromStdString((testsupport::scratchDir() / name).string());
}

inline QString freshStorePath() {
    return QString::fromStdString((testsupport::freshDir("store") / "settings.json").string());
}

using guiapp::settle;
using guiapp::waitUntil;

template <class T> bool waitFor(const QFuture<T>& future, int milliseconds = 20'000) {
    return waitUntil([&] { return future.isFinished(); }, milliseconds);
}

// A window as the document sees it, without widgets.
class FakeWindow : public vantrel::DocumentWindow {
public:
    bool shown = true;
    bool listed = true;
    int forwards = 0;
    double scale = 1;
    QSize content;

    bool isShown() const override { return shown; }
    void bringForward() override {
        ++forwards;
        shown = true;
        listed = true;
    }
    void park() override {
        shown = false;
        listed = false;
    }
    bool isListed() const override { return listed; }
    void setListed(bool on) override { listed = on; }
    double backingScale() const override { return scale; }
    void resizeContent(QSize size) override { content = size; }
};

// Preferences, recent documents, a bench and a prompter of the test's own.
struct Desk {
    std::unique_ptr<desktop::UserDefaults> defaults;
    std::unique_ptr<vantrel::WenloLook> look;
    std::unique_ptr<vantrel::WenloSettings> settings;
    std::unique_ptr<desktop::RecentDocuments> recent;
    testsupport::ScriptedPrompter prompter;
    vantrel::Bench bench;

    Desk() {
        guiapp::ensure();
        defaults = std::make_unique<desktop::UserDefaults>(freshStorePath());
        look = std::make_unique<vantrel::WenloLook>(*defaults);
        settings = std::make_unique<vantrel::WenloSettings>(*defaults, *look);
        recent = std::make_unique<desktop::RecentDocuments>(*defaults);
    }

    vantrel::DocumentEnvironment environment() {
        return {settings.get(), recent.get(), &prompter, nullptr, {}};
    }

    // A document on this desk's bench.
    std::unique_ptr<vantrel::PlayerModel> document() {
        auto model = std::make_unique<vantrel::PlayerModel>(environment());
        model->setBench(&bench);
        return model;
    }
};

// Small real movies, made once per machine.
inline QString movie(const std::string& name, double seconds, bool sound = true) {
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "testsrc2=size=64x48:rate=25:duration=" + std::to_string(seconds)};
    if (sound) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds)});
        args.insert(args.end(), {"-c:a", "pcm_s16le"});
    }
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-shortest"});
    return QString::fromStdString(testsupport::makeMovie(name, args).string());
}

// The index of the frame a player shows, of a counting movie (testsupport::makeCountingMovie); -1 when none
// or no index colour.
inline int shownIndex(const media::Player& player) {
    const QImage image = player.currentVideoFrame();
    if (image.isNull())
        return -1;
    // Limited-range grey reads back as (luma - 16) * 255 / 219.
    const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    return testsupport::lumaIndex(int(std::lround(qGreen(centre) * 219.0 / 255.0)) + 16);
}

// Opens a movie in the document and waits until its first build is installed.
inline bool openAndWait(vantrel::PlayerModel& model, const QString& path) {
    const int before = model.buildGeneration();
    auto future = model.open(path);
    return waitFor(future) && model.buildGeneration() > before;
}

// Splits the open movie in the middle, so the document has cuts to lose, and waits for the rebuild, so no
// late tick of the old item moves the playhead afterwards.
inline void cutSomething(vantrel::PlayerModel& model) {
    VantrelKit::Reel reel = model.reel();
    reel.playhead = reel.duration() / 2;
    model.setReel(reel);
    int installed = -1;
    auto connection = QObject::connect(&model, &vantrel::PlayerModel::built, [&](int g) { installed = g; });
    model.split();
    EXPECT_TRUE(model.dirty());
    EXPECT_TRUE(waitUntil([&] { return installed == model.buildGeneration(); }));
    settle(100);
    QObject::disconnect(connection);
}

} // namespace docfixture
