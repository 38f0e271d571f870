/*
 * Lets one process serve the later launches that use the same folder. start() either takes the
 * lock and listens, or, when the lock is held elsewhere, sends its paths through handOver() and
 * waits for a one-byte answer. On the serving side accept() enters each connection in incoming_,
 * read() collects bytes until one message is whole, and deliver() answers and emits the signal.
 * hold() delays that last step, and a sender left without an answer carries on alone.
 */
#include <VantrelUi/Shell/SingleInstance.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr const char* lockName = "instance.lock";
constexpr const char* socketName = "instance.sock";
constexpr char answer = '1';
// A peer that has not sent a whole message by then is let go.
constexpr int readLimitMs = 5000;

// The folder is a real directory of this user, readable by nobody else: made so when it is not, and checked
// afterwards. Another user's folder, a link, or a mode that cannot be set is refused; in the shared temporary
// folder anyone may have made it first.
bool makePrivate(const QString& folder) {
    // All checks and the mode change go through this one descriptor, so they concern the same
    // directory even if the path is changed meanwhile.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // The mask takes in the set-id and sticky bits, so the mode must be exactly 0700: a folder
    // with 0755 is changed, then read again to see that the change took effect.
    if (ok && (st.st_mode & 07777) != S_IRWXU)
        ok = ::fchmod(fd, S_IRWXU) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) == S_IRWXU;
    ::close(fd);
    return ok;
}

// Nobody else can take the folder away from under us: its parent belongs to this user or to root, and is
// writable by others only with the sticky bit (as the temporary folder is).
bool safeParent(const QString& folder) {
    struct stat st {};
    const QByteArray parent = QFile::encodeName(QFileInfo(folder).absolutePath());
    if (::stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return false;
    // A root-owned parent with mode 1777 passes, while one with 0777 does not.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent) : QObject(parent), folder_(folder) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    // Senders still waiting open their files themselves.
    for (auto it = incoming_.begin(); it != incoming_.end(); ++it)
        it.key()->abort();
    server_.close();
}

QString SingleInstance::defaultFolder() {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The user's name keeps fallback folders apart: for "ann" and /tmp the result is
    // /tmp/halvorin-ann/halvorin.
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/halvorin-") + qEnvironmentVariable("USER");
    return runtime + QStringLiteral("/halvorin");
}

QStringList SingleInstance::absolutePaths(const QStringList& arguments, const QString& workingFolder) {
    QStringList paths;
    bool options = true;
    const QDir base(workingFolder);
    for (const QString& argument : arguments) {
        // Only the first "--" ends the options: "-x -- -y" in /home/ann gives just /home/ann/-y.
        if (options && argument == QLatin1String("--")) {
            options = false;
            continue;
        }
        if (argument.isEmpty() || (options && argument.startsWith(QLatin1Char('-'))))
            continue;
        QString path = argument;
        const int colon = argument.indexOf(QLatin1Char(':'));
        const bool looksLikeUrl = colon > 1 && !argument.startsWith(QLatin1Char('/')) &&
                                  argument.mid(colon, 3) == QLatin1String("://");
        if (looksLikeUrl) {
            const QUrl url(argument);
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        }
        // An absolute path ignores the base, and cleanPath works on the text alone, so the file
        // need not exist.
        paths << QDir::cleanPath(base.absoluteFilePath(path));
    }
    return paths;
}

QByteArray SingleInstance::encode(const QStringList& paths) {
    QJsonObject object;
    object.insert(QStringLiteral("v"), 1);
    object.insert(QStringLiteral("paths"), QJsonArray::fromStringList(paths));
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Four bytes of big-endian length, then compact JSON. An empty list gives an 18-byte body and
    // so a 22-byte frame.
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray& body) {
    if (body.size() > maxMessage)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing or non-numeric version reads as 0 and is refused. An empty list of paths is valid,
    // and differs from the nullopt of a bad message.
    if (object.value(QStringLiteral("v")).toInt(0) != 1 || !object.value(QStringLiteral("paths")).isArray())
        return std::nullopt;
    QStringList paths;
    for (const QJsonValue& value : object.value(QStringLiteral("paths")).toArray()) {
        // Only absolute paths: a relative one would be read against this process's folder, not the sender's.
        if (!value.isString())
            return std::nullopt;
        const QString path = value.toString();
        // A null character would cut the name short in system calls. One bad entry refuses the
        // whole message.
        if (!QDir::isAbsolutePath(path) || path.contains(QChar(0)))
            return std::nullopt;
        paths << path;
    }
    return paths;
}

SingleInstance::Role SingleInstance::start(const QStringList& paths, int timeoutMs) {
    // A folder others could read or replace is neither listened in nor handed over through.
    if (!QDir().mkpath(folder_) || !safeParent(folder_) || !makePrivate(folder_)) {
        role_ = Role::alone;
        return role_;
    }
    lock_ = std::make_unique<QLockFile>(folder_ + QLatin1Char('/') + QLatin1String(lockName));
    // The serving process holds the lock as long as it runs, so the lock's age must not make it
    // count as stale.
    lock_->setStaleLockTime(0);
    const QString socketPath = folder_ + QLatin1Char('/') + QLatin1String(socketName);
    if (lock_->tryLock(0)) {
        // Holding the lock shows that no other instance is serving, so a socket file found here is
        // a leftover that would make listen() fail. Removing it before taking the lock could cut
        // off a running instance.
        QLocalServer::removeServer(socketPath);
        role_ = server_.listen(socketPath) ? Role::primary : Role::alone;
        return role_;
    }
    role_ = handOver(paths, timeoutMs) ? Role::handed : Role::alone;
    return role_;
}

bool SingleInstance::handOver(const QStringList& paths, int timeoutMs) {
    const QString socketPath = folder_ + QLatin1Char('/') + QLatin1String(socketName);
    // One deadline covers connecting, writing and waiting for the answer; each wait gets at least
    // 1 ms, so a step begun at the very end still has a brief try.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running one may still be starting: try again until the deadline.
    while (true) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    socket.write(encode(paths));
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
    }
    char reply = 0;
    // A timeout or a closed connection leaves nothing to read, which counts as not taken, just as
    // any other byte does.
    const bool taken = socket.read(&reply, 1) == 1 && reply == answer;
    socket.abort();
    return taken;
}

void SingleInstance::hold(bool held) {
    held_ = held;
    if (held_)
        return;
    // A copy of the keys, because deliver() removes entries; each is looked up again, since
    // handling one hand-over may have removed another.
    const auto waiting = incoming_.keys();
    for (QLocalSocket* socket : waiting) {
        auto it = incoming_.find(socket);
        // A sender that has gone got no answer, so its files are not opened here as well.
        if (it != incoming_.end() && it->message && socket->state() == QLocalSocket::ConnectedState)
            deliver(socket, *it->message);
    }
}

void SingleInstance::accept() {
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        incoming_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            incoming_.remove(socket);
            socket->deleteLater();
        });
        // The socket is the timer's context, so the check is dropped if the socket is deleted
        // first.
        QTimer::singleShot(readLimitMs, socket, [this, socket] {
            auto it = incoming_.find(socket);
            if (it != incoming_.end() && !it->message && !held_)
                socket->abort();
        });
        // Bytes may have arrived before readyRead was connected, and no further signal need follow
        // for them.
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    auto it = incoming_.find(socket);
    if (it == incoming_.end() || it->message)
        return;
    it->data += socket->readAll();
    if (it->data.size() < 4)
        return;
    const quint32 length = qFromBigEndian<quint32>(it->data.constData());
    // The length is checked before the body is awaited, so a huge claim is refused after four
    // bytes. With a length of 18, reading goes on up to 22 bytes and a 23rd ends the connection.
    if (length > quint32(maxMessage) || it->data.size() > 4 + qint64(length)) {
        socket->abort(); // too long, or more than one message: not ours
        return;
    }
    if (it->data.size() < 4 + qint64(length))
        return;
    auto message = decode(it->data.mid(4));
    if (!message) {
        socket->abort();
        return;
    }
    // Stored before held_ is tested, so that hold(false) finds the message and can deliver it.
    it->message = std::move(message);
    it->data.clear();
    if (!held_)
        deliver(socket, *it->message);
}

void SingleInstance::deliver(QLocalSocket* socket, QStringList paths) {
    // The answer goes out before the signal, so the sender need not wait while the receivers open
    // files.
    socket->write(&answer, 1);
    socket->flush();
    incoming_.remove(socket);
    socket->disconnectFromServer();
    if (paths.isEmpty())
        emit reopenAsked();
    else
        emit filesHanded(paths);
}

} // namespace vantrel
