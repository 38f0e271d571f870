// The per-user key-value store: one JSON file under the XDG config folder.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace desktop {

// Values keep their JSON types across a round trip: booleans, integers, strings, lists and objects.
// Reads come from memory. Changes go to the file on one writer thread, in order, the latest value of each
// key: under the file's lock the file is read again and only the changed keys are replaced, so another
// program's keys survive, and the file is replaced at once, readable by its owner only. A read first looks
// whether another program changed the file since, and takes its values when it did. A file that cannot be
// read is kept aside under a name that says so and never written over.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override; // after its changes are written
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's own store, built on first use and never destroyed; flushed before the application
    // ends.
    static UserDefaults& standard();
    static QString standardFilePath();

    // Nothing when the key is missing (or holds null).
    std::optional<QVariant> value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Waits until the changes made so far are written or have failed; true when they reached the file.
    bool flush();
    // Whether the last write that ended reached the file.
    bool lastWriteSucceeded() const { return lastWriteSucceeded_; }
    QString filePath() const { return path_; }

    // A sentence about the store the user has not been told yet (a file kept aside, a write that failed),
    // given once; empty when there is none. noticed() says when one comes.
    QString takeNotice();

    // A larger file holds no settings of ours: it is kept aside unread.
    static constexpr qint64 largestFile = 1 << 20;

    // What identifies one state of the file: a change by anyone changes at least one of these.
    struct Identity {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0, modified = 0, changed = 0; // times in nanoseconds
        friend bool operator==(const Identity&, const Identity&) = default;
        static Identity of(const QString& path);
    };

signals:
    void noticed();

private:
    struct Written;
    friend class Writer;
    void submit();
    void drain();
    void written(const Written& outcome);
    void adopt(const QVariantMap& stored);
    void refresh();
    void say(const QString& sentence);

    QString path_;
    QVariantMap values_;
    // The file as last read or written here, and as last found unreadable.
    Identity seen_;
    std::optional<Identity> unreadable_;
    // Keys changed here, with the change's number; those above writtenUpTo_ are not in the file yet.
    QHash<QString, quint64> changedAt_;
    quint64 changes_ = 0;
    quint64 writtenUpTo_ = 0;
    bool lastWriteSucceeded_ = true;
    bool failing_ = false;
    QString notice_;
    struct Mailbox;
    std::shared_ptr<Mailbox> mailbox_;
};

// Reading helpers that keep JSON types apart: a string "30" or a boolean is no integer.
std::optional<qint64> integerValue(const QVariant& value);
std::optional<QString> stringValue(const QVariant& value);
std::optional<QStringList> stringListValue(const QVariant& value);

} // namespace desktop
