// The application's one store of user preferences: loaded once, written the moment a value is assigned.
#pragma once

#include <Vantrel/Look/EditTool.h>
#include <Vantrel/Services/Delivery.h>
#include <Vantrel/Services/SocialCatalog.h>

#include <VantrelKit/VantrelKit.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace desktop {
class UserDefaults;
}

namespace vantrel {

class WenloLook;

// An application chosen for Push or Post; the path is its `.desktop` entry.
struct ConnectedApp {
    QUuid id;
    QString name;
    QString path;

    friend bool operator==(const ConnectedApp&, const ConnectedApp&) = default;

    // {"id": upper-case UUID text, "name", "path"}; all three are required.
    QVariant toStored() const;
    static std::optional<ConnectedApp> fromStored(const QVariant& stored);
};
size_t qHash(const ConnectedApp& app, size_t seed = 0) noexcept;

// The stored form of a list; one unreadable entry makes the whole list unreadable.
QVariant storedApps(const QList<ConnectedApp>& apps);
std::optional<QList<ConnectedApp>> appsFromStored(const QVariant& stored);

class WenloSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loopOnOpen READ loopOnOpen WRITE setLoopOnOpen NOTIFY changed)
    Q_PROPERTY(bool selectionOnlyOnOpen READ selectionOnlyOnOpen WRITE setSelectionOnlyOnOpen NOTIFY changed)
    Q_PROPERTY(bool holdPitch READ holdPitch WRITE setHoldPitch NOTIFY changed)
    Q_PROPERTY(bool askBeforeDiscard READ askBeforeDiscard WRITE setAskBeforeDiscard NOTIFY changed)
    Q_PROPERTY(bool handoffCopies READ handoffCopies WRITE setHandoffCopies NOTIFY changed)
    Q_PROPERTY(bool writeChapters READ writeChapters WRITE setWriteChapters NOTIFY changed)
    Q_PROPERTY(bool revealExport READ revealExport WRITE setRevealExport NOTIFY changed)
    Q_PROPERTY(int shortSeconds READ shortSeconds WRITE setShortSeconds NOTIFY changed)
    Q_PROPERTY(bool postCopy READ postCopy WRITE setPostCopy NOTIFY changed)
    Q_PROPERTY(bool postOther READ postOther WRITE setPostOther NOTIFY changed)
    Q_PROPERTY(bool toolWords READ toolWords WRITE setToolWords NOTIFY changed)
    Q_PROPERTY(QString diagnosticsLine READ diagnosticsLine NOTIFY changed)

public:
    enum class AppList { push, post };

    // The one store of the process, on the standard file; built on first use, never destroyed.
    static WenloSettings& shared();
    WenloSettings(desktop::UserDefaults& defaults, const WenloLook& look,
                  SocialCatalog::ServiceProbe probe = SocialCatalog::platformService,
                  QObject* parent = nullptr);

    PictureFit openingSize() const { return openingSize_; }
    VantrelKit::Readout readout() const { return readout_; }
    bool loopOnOpen() const { return loopOnOpen_; }
    bool selectionOnlyOnOpen() const { return selectionOnlyOnOpen_; }
    bool holdPitch() const { return holdPitch_; }
    bool askBeforeDiscard() const { return askBeforeDiscard_; }
    Delivery delivery() const { return delivery_; }
    bool handoffCopies() const { return handoffCopies_; }
    bool writeChapters() const { return writeChapters_; }
    bool revealExport() const { return revealExport_; }
    int shortSeconds() const { return shortSeconds_; }
    bool postCopy() const { return postCopy_; }
    bool postOther() const { return postOther_; }
    const QList<ConnectedApp>& pushApps() const { return pushApps_; }
    const QList<ConnectedApp>& postApps() const { return postApps_; }
    bool toolWords() const { return toolWords_; }
    // Nothing means never chosen: every service, and the basic tools.
    const std::optional<QSet<QString>>& socials() const { return socials_; }
    const std::optional<QSet<QString>>& toolIDs() const { return toolIDs_; }

    // Each assignment is written at once, also when the value is unchanged, then announced.
    void setOpeningSize(PictureFit value);
    void setReadout(VantrelKit::Readout value);
    void setLoopOnOpen(bool value);
    void setSelectionOnlyOnOpen(bool value);
    void setHoldPitch(bool value);
    void setAskBeforeDiscard(bool value);
    void setDelivery(Delivery value);
    void setHandoffCopies(bool value);
    void setWriteChapters(bool value);
    void setRevealExport(bool value);
    void setShortSeconds(int value);
    void setPostCopy(bool value);
    void setPostOther(bool value);
    void setPushApps(const QList<ConnectedApp>& value);
    void setPostApps(const QList<ConnectedApp>& value);
    void setToolWords(bool value);

    bool showsTool(EditTool tool) const;
    QList<EditTool> shownTools() const;
    void showBasicTools();
    void showEveryTool();
    void setTool(EditTool tool, bool on);

    bool showsSocial(const QString& name) const;
    void setSocial(const QString& name, bool on);

    // Adds the application entry at this path unless the list has it already; true when added.
    bool addApp(AppList list, const QString& applicationPath);
    void removePush(const QUuid& id);
    void removePost(const QUuid& id);

    QString diagnosticsLine() const;

    static QString key(const char* property);

signals:
    void changed();

private:
    void write(const char* property, const QVariant& value);
    void setToolIDs(const QSet<QString>& ids);
    void setSocials(const QSet<QString>& names);

    desktop::UserDefaults& defaults_;
    const WenloLook& look_;
    SocialCatalog::ServiceProbe probe_;

    PictureFit openingSize_ = PictureFit::fit;
    VantrelKit::Readout readout_ = VantrelKit::Readout::clock;
    bool loopOnOpen_ = false;
    bool selectionOnlyOnOpen_ = false;
    bool holdPitch_ = true;
    bool askBeforeDiscard_ = true;
    Delivery delivery_ = Delivery::h264;
    bool handoffCopies_ = true;
    bool writeChapters_ = true;
    bool revealExport_ = false;
    int shortSeconds_ = 60;
    bool postCopy_ = true;
    bool postOther_ = true;
    QList<ConnectedApp> pushApps_;
    QList<ConnectedApp> postApps_;
    std::optional<QSet<QString>> socials_;
    bool toolWords_ = true;
    std::optional<QSet<QString>> toolIDs_;
};

// How a stored value reads as a boolean: JSON booleans, numbers (non-zero is true) and the words
// "true"/"yes"/"1" and "false"/"no"/"0"; anything else does not load.
std::optional<bool> booleanValue(const QVariant& value);

} // namespace vantrel
