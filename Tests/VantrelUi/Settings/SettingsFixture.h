// A settings window over its own store file, and a way to read a page as the user sees it.
#pragma once

#include "PrefsFixture.h"

#include <GuiApplication.h>

#include <Desktop/UserDefaults.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>
#include <VantrelUi/Settings/SegmentedControl.h>
#include <VantrelUi/Settings/SettingsPageView.h>
#include <VantrelUi/Settings/VantrelSettings.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>

#include <memory>

namespace settingsfixture {

using namespace vantrel;

// As on Linux: of the four services only Mail is there.
inline std::optional<QString> onlyMail(const QString& name) {
    return name == QLatin1String(SocialCatalog::mail) ? std::optional<QString>(QStringLiteral("Mail"))
                                                      : std::nullopt;
}

struct Window {
    QString path;
    std::unique_ptr<desktop::UserDefaults> defaults;
    std::unique_ptr<WenloLook> look;
    std::unique_ptr<WenloSettings> wenlo;
    std::unique_ptr<VantrelSettings> window;

    explicit Window(const QString& file = prefsfixture::freshStorePath(),
                    SocialCatalog::ServiceProbe probe = onlyMail)
        : path(file) {
        guiapp::ensure(true);
        defaults = std::make_unique<desktop::UserDefaults>(path);
        look = std::make_unique<WenloLook>(*defaults);
        wenlo = std::make_unique<WenloSettings>(*defaults, *look, probe);
        window = std::make_unique<VantrelSettings>(*wenlo, *look, probe);
    }
    ~Window() { window.reset(); }

    SettingsPageView* page(SettingsPage p) const { return window->pageView(p); }
    template <typename T> T* find(SettingsPage p, const QString& name) const {
        return page(p)->findChild<T*>(name);
    }
    // The file as written: the store's writes first.
    QJsonObject stored() const {
        defaults->flush();
        return prefsfixture::storedObject(path);
    }
};

// The texts of a page in layout order, as shown: labels, buttons and check boxes by their text, a pop-up by
// its choices joined with "|". Hidden parts are left out.
inline void collectTexts(QLayout* layout, QStringList& out);
inline void collectWidget(QWidget* w, QStringList& out) {
    if (w->isHidden())
        return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->text().isEmpty())
            out << label->text();
        return;
    }
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        out << items.join(u'|');
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (!button->text().isEmpty())
            out << button->text();
        return;
    }
    if (w->layout())
        collectTexts(w->layout(), out);
}
inline void collectTexts(QLayout* layout, QStringList& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            collectWidget(w, out);
        else if (QLayout* inner = item->layout())
            collectTexts(inner, out);
    }
}
inline QStringList pageTexts(QWidget* page) {
    QStringList out;
    collectTexts(page->layout(), out);
    return out;
}

// The colour at the centre of a widget as painted.
inline QColor centreColour(QWidget* w) {
    const QImage shot = w->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

} // namespace settingsfixture
