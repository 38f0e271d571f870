#include <Desktop/PrivateFiles.h>
#include <Desktop/UserDefaults.h>
#include <Desktop/WholeFile.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

namespace {

QVariant fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Whole numbers read back as integers, so that 60 stays an integer and 1.5 does not.
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QVariant::fromValue(static_cast<qint64>(d));
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray())
            list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

struct Stored {
    enum class State { missing, readable, unreadable };
    State state = State::missing;
    QVariantMap values;
};

// An empty file holds nothing to keep; anything else that is not one JSON object of a sane size is
// unreadable.
Stored readStored(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    Stored stored{Stored::State::unreadable, {}};
    // A folder or a pipe by that name would never read; a pipe would even hang.
    if (!info.isFile() || info.size() > UserDefaults::largestFile)
        return stored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.exists() ? stored : Stored{};
    const QByteArray bytes = file.read(UserDefaults::largestFile + 1);
    if (bytes.size() > UserDefaults::largestFile || file.error() != QFileDevice::NoError)
        return stored;
    if (bytes.trimmed().isEmpty())
        return {Stored::State::readable, {}};
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return stored;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        QVariant value = fromJson(it.value());
        if (value.isValid())
            stored.values.insert(it.key(), value);
    }
    stored.state = Stored::State::readable;
    return stored;
}

// Renames the unreadable file to "<name>.unreadable-<date>-<time>", never over another file; the new name,
// or nothing when it could not be moved.
std::optional<QString> keepAside(const QString& path) {
    const QString base = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 100; ++n) {
        const QString aside = n == 1 ? base : base + u'-' + QString::number(n);
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        if (QDir().rename(path, aside)) {
            // It may hold the notes' key: kept for its owner only.
            if (QFileInfo(aside).isFile())
                QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return aside;
        }
        if (!QFileInfo::exists(aside))
            return std::nullopt;
    }
    return std::nullopt;
}

QString keptAsideSentence(const QString& aside) {
    return QStringLiteral("The settings file could not be read. It is kept as ") +
           QFileInfo(aside).fileName() + u'.';
}

// How long a write waits for another program to let go of the file before it gives up.
constexpr int lockWaitMs = 10000;

// "<file>.lock", held with flock() while a write reads and replaces the file. The lock file itself holds no
// bytes, so a full disk or a size limit is found by the write, which names it, and a program that dies lets
// go at once. The holder removes it; whoever locked a file that was removed meanwhile locks again.
class FileLock {
public:
    explicit FileLock(QString path) : path_(QFile::encodeName(path)) {}
    ~FileLock() {
        if (fd_ >= 0) {
            ::unlink(path_.constData());
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // 0 once held; otherwise the system's error, EWOULDBLOCK when another holds it past the wait.
    int take(int waitMs) {
        QDeadlineTimer deadline(waitMs);
        for (;;) {
            const int fd = ::open(path_.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                return errno;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat held {
                }, named{};
                if (::fstat(fd, &held) == 0 && ::stat(path_.constData(), &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                    fd_ = fd;
                    return 0;
                }
                ::close(fd); // removed by its last holder while this one waited
                continue;
            }
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK && error != EINTR)
                return error;
            if (deadline.hasExpired())
                return EWOULDBLOCK;
            QThread::msleep(20);
        }
    }

private:
    QByteArray path_;
    int fd_ = -1;
};

} // namespace

// What a write did: which changes it carried, whether they reached the file, what the file holds now.
struct UserDefaults::Written {
    quint64 upTo = 0;
    bool ok = false;
    QString failure;
    QString keptAs;
    QVariantMap stored;
    UserDefaults::Identity identity;
};

struct UserDefaults::Mailbox {
    std::mutex lock;
    std::vector<Written> outcomes;
};

// The one thread that writes every store's file: jobs in order, a store's waiting job replaced by its
// newer one.
class Writer {
public:
    struct Job {
        UserDefaults* store = nullptr;
        std::shared_ptr<UserDefaults::Mailbox> mailbox;
        QString path;
        QMap<QString, std::optional<QVariant>> changes; // nothing: remove the key
        quint64 upTo = 0;
    };

    // Never destroyed: stores outlive static destruction, and each waits for its own writes.
    static Writer& shared() {
        static Writer* writer = new Writer;
        return *writer;
    }

    void submit(Job job) {
        std::lock_guard guard(lock_);
        for (Job& waiting : jobs_)
            if (waiting.store == job.store) {
                waiting = std::move(job);
                wake_.notify_one();
                return;
            }
        jobs_.push_back(std::move(job));
        wake_.notify_one();
    }

    void waitIdle() {
        std::unique_lock guard(lock_);
        idle_.wait(guard, [this] { return jobs_.empty() && !busy_; });
    }

private:
    Writer() : thread_([this] { run(); }) { thread_.detach(); }

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
                busy_ = true;
            }
            UserDefaults::Written outcome = write(job);
            {
                std::lock_guard box(job.mailbox->lock);
                job.mailbox->outcomes.push_back(std::move(outcome));
            }
            UserDefaults* store = job.store;
            QMetaObject::invokeMethod(
                store, [store] { store->drain(); }, Qt::QueuedConnection);
            {
                std::lock_guard guard(lock_);
                busy_ = false;
                if (jobs_.empty())
                    idle_.notify_all();
            }
        }
    }

    static UserDefaults::Written write(const Job& job) {
        UserDefaults::Written outcome;
        outcome.upTo = job.upTo;
        const QString folder = QFileInfo(job.path).absolutePath();
        if (!PrivateFiles::makeFolder(folder)) {
            outcome.failure = QStringLiteral("the folder ") + folder + QStringLiteral(" could not be made");
            return outcome;
        }
        FileLock lock(job.path + QStringLiteral(".lock"));
        if (const int refused = lock.take(lockWaitMs)) {
            // A folder that takes no lock takes no settings either: said in the system's words.
            outcome.failure = refused == EWOULDBLOCK ? QStringLiteral("another program keeps the file locked")
                                                     : WholeFile::Failure{refused}.reason();
            return outcome;
        }
        // Read again under the lock: only our changed keys replace what is there.
        Stored stored = readStored(job.path);
        if (stored.state == Stored::State::unreadable) {
            const auto aside = keepAside(job.path);
            if (!aside) {
                outcome.failure = QStringLiteral("the file could not be read, nor kept aside");
                return outcome;
            }
            outcome.keptAs = *aside;
        }
        for (auto it = job.changes.cbegin(); it != job.changes.cend(); ++it) {
            if (it.value())
                stored.values.insert(it.key(), *it.value());
            else
                stored.values.remove(it.key());
        }
        QJsonObject object;
        for (auto it = stored.values.cbegin(); it != stored.values.cend(); ++it)
            object.insert(it.key(), QJsonValue::fromVariant(it.value()));
        const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
        if (const auto failure = WholeFile::write(job.path, bytes, WholeFile::Readers::ownerOnly)) {
            outcome.failure = failure->reason();
            return outcome;
        }
        outcome.ok = true;
        outcome.stored = std::move(stored.values);
        outcome.identity = UserDefaults::Identity::of(job.path);
        return outcome;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    std::thread thread_;
};

UserDefaults::Identity UserDefaults::Identity::of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true,
            quint64(st.st_dev),
            quint64(st.st_ino),
            qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), path_(filePath), mailbox_(std::make_shared<Mailbox>()) {
    // Another store of this process may still be writing the file.
    Writer::shared().waitIdle();
    seen_ = Identity::of(path_);
    const Stored stored = readStored(path_);
    values_ = stored.values;
    if (stored.state == Stored::State::unreadable) {
        if (const auto aside = keepAside(path_))
            say(keptAsideSentence(*aside));
        else
            say(QStringLiteral("The settings file could not be read."));
        seen_ = Identity::of(path_);
    }
}

UserDefaults::~UserDefaults() {
    Writer::shared().waitIdle();
}

QString UserDefaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/halvorin/settings.json");
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults(standardFilePath());
    return *defaults;
}

std::optional<QVariant> UserDefaults::value(const QString& key) const {
    // Not truly const: what another program wrote since is taken in first.
    const_cast<UserDefaults*>(this)->refresh();
    const auto it = values_.constFind(key);
    if (it == values_.cend() || !it->isValid())
        return std::nullopt;
    return *it;
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    refresh();
    values_.insert(key, value);
    changedAt_.insert(key, ++changes_);
    submit();
}

void UserDefaults::remove(const QString& key) {
    refresh();
    values_.remove(key);
    changedAt_.insert(key, ++changes_);
    submit();
}

void UserDefaults::submit() {
    // Every change the file does not have yet, so a write that failed is tried again with the next one.
    Writer::Job job{this, mailbox_, path_, {}, changes_};
    for (auto it = changedAt_.cbegin(); it != changedAt_.cend(); ++it) {
        if (it.value() <= writtenUpTo_)
            continue;
        const auto v = values_.constFind(it.key());
        job.changes.insert(it.key(), v == values_.cend() ? std::nullopt : std::optional<QVariant>(*v));
    }
    Writer::shared().submit(std::move(job));
}

bool UserDefaults::flush() {
    Writer::shared().waitIdle();
    drain();
    return lastWriteSucceeded_ && writtenUpTo_ == changes_;
}

void UserDefaults::drain() {
    std::vector<Written> outcomes;
    {
        std::lock_guard guard(mailbox_->lock);
        outcomes.swap(mailbox_->outcomes);
    }
    for (const Written& outcome : outcomes)
        written(outcome);
}

void UserDefaults::written(const Written& outcome) {
    if (!outcome.keptAs.isEmpty())
        say(keptAsideSentence(outcome.keptAs));
    lastWriteSucceeded_ = outcome.ok;
    if (!outcome.ok) {
        // Said once until a write succeeds again; the values stay in memory.
        if (!failing_)
            say(QStringLiteral("The settings could not be saved: ") + outcome.failure + u'.');
        failing_ = true;
        return;
    }
    failing_ = false;
    writtenUpTo_ = std::max(writtenUpTo_, outcome.upTo);
    seen_ = outcome.identity;
    adopt(outcome.stored);
}

// The file's values, except for the keys changed here that the file does not have yet.
void UserDefaults::adopt(const QVariantMap& stored) {
    QVariantMap next = stored;
    for (auto it = changedAt_.begin(); it != changedAt_.end();) {
        if (it.value() <= writtenUpTo_) {
            it = changedAt_.erase(it);
            continue;
        }
        const auto v = values_.constFind(it.key());
        if (v == values_.cend())
            next.remove(it.key());
        else
            next.insert(it.key(), *v);
        ++it;
    }
    values_ = std::move(next);
}

void UserDefaults::refresh() {
    drain();
    const Identity now = Identity::of(path_);
    if (now == seen_)
        return;
    if (now == unreadable_)
        return;
    const Stored stored = readStored(path_);
    // An unreadable file (perhaps half written) is looked at again once it changes; the next write keeps it
    // aside.
    if (stored.state == Stored::State::unreadable) {
        unreadable_ = now;
        return;
    }
    seen_ = now;
    adopt(stored.values);
}

void UserDefaults::say(const QString& sentence) {
    notice_ = sentence;
    emit noticed();
}

QString UserDefaults::takeNotice() {
    return std::exchange(notice_, QString());
}

std::optional<qint64> integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> stringValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> stringListValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

} // namespace desktop
