// One running application per user: a later launch hands its files to the running one over a local socket
// in the user's own runtime folder, or, without files, asks it to bring a window back.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalSocket;

namespace vantrel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The largest hand-over accepted, length prefix excluded.
    static constexpr qint64 maxMessage = 1 << 20;

    enum class Role {
        primary, // this process serves later launches
        handed,  // the running one took the files: this process has nothing more to do
        alone,   // no running one answered: this process goes on by itself, serving nobody
    };

    // `folder` holds the lock and the socket; it is made private to the user. A folder that cannot be made
    // so (another user's, a link, a mode that will not change, a parent others can write) is not used:
    // start() answers alone.
    explicit SingleInstance(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;
    static QString defaultFolder();

    Role start(const QStringList& paths, int timeoutMs = 3000);
    Role role() const { return role_; }

    // While held (a quit is asking its questions), hand-overs wait unanswered; when released they are
    // handled, and when the process ends they are refused, so the sender opens the files itself.
    void hold(bool held);

    // The command line's files as absolute paths against a working folder: options (before "--") are
    // skipped, file: URLs become their paths, other URLs are dropped.
    static QStringList absolutePaths(const QStringList& arguments, const QString& workingFolder);
    // A length-prefixed message, and its body back; nothing for a body that is not exactly a message.
    static QByteArray encode(const QStringList& paths);
    static std::optional<QStringList> decode(const QByteArray& body);

signals:
    void filesHanded(const QStringList& paths);
    void reopenAsked();

private:
    struct Incoming {
        QByteArray data;
        std::optional<QStringList> message;
    };
    void accept();
    void read(QLocalSocket* socket);
    void deliver(QLocalSocket* socket, QStringList paths); // a copy: the entry it comes from is removed
    bool handOver(const QStringList& paths, int timeoutMs);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    Role role_ = Role::alone;
    bool held_ = false;
    QHash<QLocalSocket*, Incoming> incoming_;
};

} // namespace vantrel
