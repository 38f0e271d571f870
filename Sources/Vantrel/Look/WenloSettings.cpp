/*
 * Keeps the user's preferences in memory and mirrors them to the defaults store under "vantrel."
 * keys. The constructor reads every key once, and a missing or unreadable value ends in a usable
 * default. After that the setters carry all changes in a fixed order: field, store, changed(), so
 * a listener already finds the new value in both places. Tool, service and application edits build
 * a complete new set or list and hand it to one of these setters. Tools and services also know an
 * unset state, which differs from an empty set.
 */
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/DesktopEntry.h>
#include <Desktop/UserDefaults.h>

#include <algorithm>

namespace vantrel {

using desktop::integerValue;
using desktop::stringListValue;
using desktop::stringValue;

namespace {

// Checks the 8-4-4-4-12 layout without braces, in either letter case. QUuid::fromString() answers
// malformed text with a null id, so fromStored() asks here first and can reject the entry instead.
bool isUuidText(const QString& text) {
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!c.isDigit() && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F')) {
            return false;
        }
    }
    return true;
}

QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

QSet<QString> basicIds() {
    QSet<QString> ids;
    for (EditTool tool : basicEditTools)
        ids.insert(rawValue(tool));
    return ids;
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QVariant ConnectedApp::toStored() const {
    return QVariantMap{{"id", id.toString(QUuid::WithoutBraces).toUpper()}, {"name", name}, {"path", path}};
}

std::optional<ConnectedApp> ConnectedApp::fromStored(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    const auto id = stringValue(map.value("id"));
    const auto name = stringValue(map.value("name"));
    const auto path = stringValue(map.value("path"));
    if (!id || !name || !path || !isUuidText(*id))
        return std::nullopt;
    return ConnectedApp{QUuid::fromString(*id), *name, *path};
}

// Covers the same three fields as operator==, as hashing requires: equal entries must have equal
// hashes. A field added to the struct belongs here as well.
size_t qHash(const ConnectedApp& app, size_t seed) noexcept {
    return qHashMulti(seed, app.id, app.name, app.path);
}

QVariant storedApps(const QList<ConnectedApp>& apps) {
    QVariantList list;
    for (const ConnectedApp& app : apps)
        list.append(app.toStored());
    return list;
}

// Keeps order and repeats. Nothing is returned for an unreadable list, while an empty stored list
// gives an empty list; the settings constructor treats both as no applications.
std::optional<QList<ConnectedApp>> appsFromStored(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<ConnectedApp> apps;
    for (const QVariant& element : stored.toList()) {
        auto app = ConnectedApp::fromStored(element);
        if (!app)
            return std::nullopt;
        apps.append(*app);
    }
    return apps;
}

// The checks run from exact types to text, and the first that fits decides. Words are compared
// trimmed and in lower case, so " Yes " is true.
std::optional<bool> booleanValue(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (auto integer = integerValue(value))
        return *integer != 0;
    if (value.typeId() == QMetaType::Double)
        return value.toDouble() != 0;
    if (auto text = stringValue(value)) {
        const QString word = text->trimmed().toLower();
        if (word == u"true" || word == u"yes" || word == u"1")
            return true;
        if (word == u"false" || word == u"no" || word == u"0")
            return false;
    }
    // A list, an object or an unknown word: the default holds, so junk never turns off a question.
    return std::nullopt;
}

// Example: "loopOnOpen" gives "vantrel.loopOnOpen". These keys are the stored format, so a changed
// property name loses the saved value.
QString WenloSettings::key(const char* property) {
    return QStringLiteral("vantrel.") + QString::fromLatin1(property);
}

WenloSettings& WenloSettings::shared() {
    // The look is built first, as an argument. Neither object is destroyed, so the reference kept
    // to it stays good until the process ends.
    static WenloSettings* settings =
        new WenloSettings(desktop::UserDefaults::standard(), WenloLook::shared());
    return *settings;
}

// Fields are filled directly, without writing or signalling, except for the tool set at the end.
// The defaults store and the look are held by reference and must outlive this object.
WenloSettings::WenloSettings(desktop::UserDefaults& defaults, const WenloLook& look,
                             SocialCatalog::ServiceProbe probe, QObject* parent)
    : QObject(parent), defaults_(defaults), look_(look), probe_(std::move(probe)) {
    auto stored = [&](const char* property) { return defaults_.value(key(property)); };
    // The field still holds its initial value from the class, which therefore is the default for a
    // missing or unreadable entry.
    auto loadBool = [&](const char* property, bool& field) {
        if (auto v = stored(property))
            field = booleanValue(*v).value_or(field);
    };

    // A text that names no known choice gives the default, and a value that is not text leaves the
    // field at that same default. The readout and delivery entries work alike.
    if (auto v = stored("openingSize"))
        if (auto text = stringValue(*v))
            openingSize_ = pictureFitFromRawValue(*text).value_or(PictureFit::fit);
    if (auto v = stored("readout"))
        if (auto integer = integerValue(*v))
            readout_ = VantrelKit::readoutFromRawValue(*integer).value_or(VantrelKit::Readout::clock);
    loadBool("loopOnOpen", loopOnOpen_);
    loadBool("selectionOnlyOnOpen", selectionOnlyOnOpen_);
    loadBool("holdPitch", holdPitch_);
    loadBool("askBeforeDiscard", askBeforeDiscard_);
    if (auto v = stored("delivery"))
        if (auto text = stringValue(*v))
            delivery_ = deliveryFromRawValue(text->toStdString()).value_or(Delivery::h264);
    loadBool("handoffCopies", handoffCopies_);
    loadBool("writeChapters", writeChapters_);
    loadBool("revealExport", revealExport_);
    // Just 15, 30 and 60 are accepted; a stored 45 leaves the field at 60.
    if (auto v = stored("shortSeconds"))
        if (auto integer = integerValue(*v); integer && (*integer == 15 || *integer == 30 || *integer == 60))
            shortSeconds_ = static_cast<int>(*integer);
    loadBool("postCopy", postCopy_);
    loadBool("postOther", postOther_);
    if (auto v = stored("pushApps"))
        pushApps_ = appsFromStored(*v).value_or(QList<ConnectedApp>{});
    if (auto v = stored("postApps"))
        postApps_ = appsFromStored(*v).value_or(QList<ConnectedApp>{});
    // Without the key socials_ stays unset and every service shows. With a key that does not read
    // as a list of strings it becomes an empty set, and then none shows.
    if (auto v = stored("socials")) {
        const auto names = stringListValue(*v).value_or(QStringList{});
        socials_ = QSet<QString>(names.begin(), names.end());
    }
    loadBool("toolWords", toolWords_);
    if (auto v = defaults_.value(QStringLiteral("vantrel.toolSet"))) {
        const auto ids = stringListValue(*v).value_or(QStringList{});
        // Assigned as a change: the set goes back sorted and without repeats.
        setToolIDs(QSet<QString>(ids.begin(), ids.end()));
    }
}

// The name must be the one the constructor loads, or the value is saved but not found at the next
// start.
void WenloSettings::write(const char* property, const QVariant& value) {
    defaults_.set(key(property), value);
}

void WenloSettings::setOpeningSize(PictureFit value) {
    openingSize_ = value;
    write("openingSize", rawValue(value));
    emit changed();
}

void WenloSettings::setReadout(VantrelKit::Readout value) {
    readout_ = value;
    write("readout", VantrelKit::rawValue(value));
    emit changed();
}

// Generates the plain boolean setters, all with the same sequence of field, store, signal. The
// property text is both the storage name and the one loadBool() reads, so the two places must
// agree.
#define WENLO_BOOL_SETTER(Setter, field, property)                                                           \
    void WenloSettings::Setter(bool value) {                                                                 \
        field = value;                                                                                       \
        write(property, value);                                                                              \
        emit changed();                                                                                      \
    }
WENLO_BOOL_SETTER(setLoopOnOpen, loopOnOpen_, "loopOnOpen")
WENLO_BOOL_SETTER(setSelectionOnlyOnOpen, selectionOnlyOnOpen_, "selectionOnlyOnOpen")
WENLO_BOOL_SETTER(setHoldPitch, holdPitch_, "holdPitch")
WENLO_BOOL_SETTER(setAskBeforeDiscard, askBeforeDiscard_, "askBeforeDiscard")
WENLO_BOOL_SETTER(setHandoffCopies, handoffCopies_, "handoffCopies")
WENLO_BOOL_SETTER(setWriteChapters, writeChapters_, "writeChapters")
WENLO_BOOL_SETTER(setRevealExport, revealExport_, "revealExport")
WENLO_BOOL_SETTER(setPostCopy, postCopy_, "postCopy")
WENLO_BOOL_SETTER(setPostOther, postOther_, "postOther")
WENLO_BOOL_SETTER(setToolWords, toolWords_, "toolWords")
#undef WENLO_BOOL_SETTER

void WenloSettings::setDelivery(Delivery value) {
    delivery_ = value;
    write("delivery", QString::fromStdString(rawValue(value)));
    emit changed();
}

// A value such as 45 is used and written as it is for this run; at the next start the constructor
// finds it outside 15, 30 and 60 and takes 60.
void WenloSettings::setShortSeconds(int value) {
    // Held as given; only loading normalises it.
    shortSeconds_ = value;
    write("shortSeconds", value);
    emit changed();
}

void WenloSettings::setPushApps(const QList<ConnectedApp>& value) {
    pushApps_ = value;
    write("pushApps", storedApps(value));
    emit changed();
}

void WenloSettings::setPostApps(const QList<ConnectedApp>& value) {
    postApps_ = value;
    write("postApps", storedApps(value));
    emit changed();
}

// The single place where toolIDs_ is assigned. From the first call on the set counts as chosen,
// even when empty, and isBasic() no longer decides what shows.
void WenloSettings::setToolIDs(const QSet<QString>& ids) {
    toolIDs_ = ids;
    defaults_.set(QStringLiteral("vantrel.toolSet"), sorted(ids));
    emit changed();
}

void WenloSettings::setSocials(const QSet<QString>& names) {
    socials_ = names;
    // Sorted, so the file does not change with the set's order.
    write("socials", sorted(names));
    emit changed();
}

bool WenloSettings::showsTool(EditTool tool) const {
    return toolIDs_ ? toolIDs_->contains(rawValue(tool)) : isBasic(tool);
}

// The order comes from allEditTools, not from the stored set, and a stored identifier that matches
// no tool is passed over.
QList<EditTool> WenloSettings::shownTools() const {
    QList<EditTool> tools;
    for (EditTool tool : allEditTools)
        if (showsTool(tool))
            tools.append(tool);
    return tools;
}

// Stores the basic tools as an explicit choice rather than returning to the unset state.
void WenloSettings::showBasicTools() {
    setToolIDs(basicIds());
}

void WenloSettings::showEveryTool() {
    QSet<QString> ids;
    for (EditTool tool : allEditTools)
        ids.insert(rawValue(tool));
    setToolIDs(ids);
}

void WenloSettings::setTool(EditTool tool, bool on) {
    // The first change starts from the basic tools, the ones shown while nothing is chosen.
    // Switching one off therefore leaves the other basic tools visible; starting from an empty set
    // would hide them all.
    QSet<QString> ids = toolIDs_.value_or(basicIds());
    if (on)
        ids.insert(rawValue(tool));
    else
        ids.remove(rawValue(tool));
    setToolIDs(ids);
}

bool WenloSettings::showsSocial(const QString& name) const {
    return !socials_ || socials_->contains(name);
}

// An unset choice means every service, so it is first written out as the full catalogue. With rows
// A, B and C, switching B off stores A and C. From then on a name missing from the set is hidden,
// which includes a row added to the catalogue later.
void WenloSettings::setSocial(const QString& name, bool on) {
    QSet<QString> names;
    if (socials_) {
        names = *socials_;
    } else {
        for (const auto& row : SocialCatalog::rows)
            names.insert(QString::fromLatin1(row.name));
    }
    if (on)
        names.insert(name);
    else
        names.remove(name);
    setSocials(names);
}

// Paths are compared as exact text and only within the chosen list, so one application can be in
// both Push and Post. An empty path or a repeat returns false with nothing written or announced.
bool WenloSettings::addApp(AppList list, const QString& applicationPath) {
    if (applicationPath.isEmpty())
        return false;
    const QList<ConnectedApp>& current = list == AppList::push ? pushApps_ : postApps_;
    for (const ConnectedApp& app : current)
        if (app.path == applicationPath)
            return false;
    // current refers to the member itself, so the new entry goes into a copy and the setter does
    // the assigning, storing and signalling.
    QList<ConnectedApp> extended = current;
    // The fresh id is what removePush() and removePost() look for later; name and path take no
    // part in removal.
    extended.append({QUuid::createUuid(), desktop::applicationName(applicationPath), applicationPath});
    if (list == AppList::push)
        setPushApps(extended);
    else
        setPostApps(extended);
    return true;
}

// An id that is not in the list removes nothing, but the list is still written and changed() still
// goes out.
void WenloSettings::removePush(const QUuid& id) {
    QList<ConnectedApp> kept = pushApps_;
    kept.removeIf([&](const ConnectedApp& app) { return app.id == id; });
    setPushApps(kept);
}

void WenloSettings::removePost(const QUuid& id) {
    QList<ConnectedApp> kept = postApps_;
    kept.removeIf([&](const ConnectedApp& app) { return app.id == id; });
    setPostApps(kept);
}

// Builds one line of name=value pairs from the current state. Lists appear as counts, so
// application names and paths stay out of the text. The services are probed anew on each call.
QString WenloSettings::diagnosticsLine() const {
    qsizetype services = 0;
    for (const auto& choice : SocialCatalog::choices(probe_))
        if (choice.available && showsSocial(choice.name))
            ++services;
    // Counts the services that are both available and shown, plus the Post applications: three
    // available services with one switched off and two applications give 2 + 2 = 4.
    const qsizetype postTargets = services + postApps_.size();
    return QStringLiteral("size=") + rawValue(openingSize_) + QStringLiteral(" readout=") +
           QString::number(VantrelKit::rawValue(readout_)) + QStringLiteral(" loop=") + yesNo(loopOnOpen_) +
           QStringLiteral(" selection=") + yesNo(selectionOnlyOnOpen_) + QStringLiteral(" pitch=") +
           yesNo(holdPitch_) + QStringLiteral(" ask=") + yesNo(askBeforeDiscard_) +
           QStringLiteral(" delivery=") + QString::fromStdString(rawValue(delivery_)) +
           QStringLiteral(" copyHandoff=") + yesNo(handoffCopies_) + QStringLiteral(" chapters=") +
           yesNo(writeChapters_) + QStringLiteral(" reveal=") + yesNo(revealExport_) +
           QStringLiteral(" short=") + QString::number(shortSeconds_) + QStringLiteral(" pushApps=") +
           QString::number(pushApps_.size()) + QStringLiteral(" postTargets=") +
           QString::number(postTargets) + QStringLiteral(" tools=") + QString::number(shownTools().size()) +
           QStringLiteral(" words=") + yesNo(toolWords_) + QStringLiteral(" colors=") +
           rawValue(look_.style().mode);
}

} // namespace vantrel
