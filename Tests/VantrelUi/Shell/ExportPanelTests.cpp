// The export panel's dialog: the Format menu offers the accessory's choices, the caption follows the menu at
// once, and the file name's default suffix follows the chosen format.
#include <VantrelUi/Shell/ExportPanel.h>

#include "../../Support/GuiApplication.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Builds an export panel from a fixed accessory model and save settings, then switches its format
// menu and reads back the caption, model, default suffix and name filter. The model starts on HEVC
// and gives sizes for the three encoded formats, while copying brings its own finished note.
// Changes go from the menu to the view and on to the dialog, and are checked right after each
// switch without running an event loop.
ExportAccessory accessoryWithCopy() {
    ExportAccessory model;
    model.choices = {Delivery::h264, Delivery::hevc, Delivery::prores, Delivery::copy};
    model.delivery = Delivery::hevc;
    model.copyNote = QStringLiteral("Copies the original frames. About 2 KB \u00B7 00:00:02:00.");
    model.reason = QStringLiteral("Makes a new picture.");
    model.length = QStringLiteral("00:00:02:00");
    // Sizes are in bytes and shown in decimal megabytes: 1'250'000 reads "1.3 MB" and 20'000'000
    // reads "20 MB". Copy has no entry because its caption is copyNote, unchanged.
    model.sizes = {{Delivery::h264, 2'000'000}, {Delivery::hevc, 1'250'000}, {Delivery::prores, 20'000'000}};
    return model;
}

} // namespace

TEST(ExportPanel, MenuCaptionAndSuffixFollowTheFormat) {
    // Qt needs an application object before any widget is created, so the test stops here if there
    // is none.
    ASSERT_TRUE(guiapp::ensure(true));
    SavePanel save;
    save.prompt = QStringLiteral("Export");
    save.startFolder = QDir::tempPath();
    save.suggestedName = QStringLiteral("clip-Halvorin.mp4");
    save.nameFilters = {QStringLiteral("MPEG-4 movie (*.mp4)"), QStringLiteral("QuickTime movie (*.mov)")};
    auto panel = makeExportPanel(accessoryWithCopy(), save);
    auto* view = exportAccessoryOf(*panel);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Export");
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(view->width(), 340);

    QStringList items;
    for (int i = 0; i < view->menu()->count(); ++i)
        items << view->menu()->itemText(i);
    EXPECT_EQ(items, (QStringList{"H.264", "HEVC", "ProRes", "Copy the picture"}));
    EXPECT_EQ(view->menu()->currentText(), "HEVC");

    // HEVC comes first and is already selected, so its row checks the panel's initial state. The
    // later rows go from mp4 to mov and back again.
    struct Case {
        Delivery delivery;
        const char* caption;
        const char* suffix;
    } cases[] = {
        {Delivery::hevc, "Makes a new picture. About 1.3 MB \u00B7 00:00:02:00.", "mp4"},
        {Delivery::prores, "Makes a new picture. About 20 MB \u00B7 00:00:02:00.", "mov"},
        {Delivery::copy, "Copies the original frames. About 2 KB \u00B7 00:00:02:00.", "mov"},
        {Delivery::h264, "Makes a new picture. About 2.0 MB \u00B7 00:00:02:00.", "mp4"},
    };
    for (const auto& c : cases) {
        // The raw value of a format must equal its menu text. Otherwise findText gives -1, which
        // clears the selection.
        view->menu()->setCurrentIndex(view->menu()->findText(QString::fromStdString(rawValue(c.delivery))));
        EXPECT_EQ(view->caption()->text().toStdString(), c.caption);
        EXPECT_EQ(view->model().delivery, c.delivery);
        EXPECT_EQ(panel->defaultSuffix().toStdString(), c.suffix);
        EXPECT_TRUE(panel->selectedNameFilter().contains(QString(".") + c.suffix)) << c.suffix;
    }
}
