/*
 * Keeps the recent files as one string list in UserDefaults, with no copy of its own: each change
 * reads the stored list, edits it and stores it whole.
 */
#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>

#include <QFileInfo>

namespace desktop {

RecentDocuments::RecentDocuments(UserDefaults& defaults) : defaults_(defaults) {}

RecentDocuments& RecentDocuments::shared() {
    // Never deleted, so the reference stays valid during static destruction.
    static RecentDocuments* recent = new RecentDocuments(UserDefaults::standard());
    return *recent;
}

QStringList RecentDocuments::paths() const {
    // Read afresh each time: another window may have added one.
    const auto stored = defaults_.value(QString::fromLatin1(key));
    if (!stored)
        return {};
    // A stored value that is not a list of strings counts as empty, and the next note() replaces
    // it.
    return stringListValue(*stored).value_or(QStringList{});
}

void RecentDocuments::note(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList list = paths();
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > limit)
        list.removeLast();
    defaults_.set(QString::fromLatin1(key), list);
}

void RecentDocuments::clear() {
    defaults_.remove(QString::fromLatin1(key));
}

} // namespace desktop
