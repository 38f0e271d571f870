/*
 * Posts notes to the website and keeps undelivered ones as files in the outbox. send() posts a
 * note; when there is no endpoint or the failure can be retried, queue() writes its body to a
 * file. A delivered note starts flushOutbox(), which posts the waiting files one after another.
 * Bodies not yet answered are held in memory, and keepNotesInFlight() writes them out at quit. All
 * this state lives in static variables without locks, so the calls must stay on one thread.
 */
#include <Vantrel/Feedback/FeedbackConfig.h>
#include <Vantrel/Feedback/FeedbackSender.h>

#include <Desktop/PrivateFiles.h>
#include <Desktop/WholeFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>

namespace vantrel::FeedbackSender {

namespace {

// One pass over the outbox. Endpoint and file list are taken at its start, so a note queued
// meanwhile waits for a later pass.
struct Flush {
    bool running = false;
    QUrl endpoint;
    QStringList files;
};

Flush& flushState() {
    static Flush flush;
    return flush;
}

std::optional<QString>& outboxOverride() {
    static std::optional<QString> folder;
    return folder;
}

std::chrono::milliseconds& timeoutSetting() {
    static std::chrono::milliseconds timeout = standardTimeout;
    return timeout;
}

// Notes posted by send() and not answered yet: id → body.
QHash<QString, QByteArray>& inFlight() {
    static QHash<QString, QByteArray> notes;
    return notes;
}

// One manager for the website and one that never uses a proxy, for an endpoint on this computer:
// a proxy from the environment must not capture a loopback address.
QNetworkAccessManager* manager(bool loopback) {
    // The managers are children of the application object and are deleted with it; QPointer then
    // turns null instead of dangling.
    static QPointer<QNetworkAccessManager> managers[2];
    QPointer<QNetworkAccessManager>& m = managers[loopback ? 1 : 0];
    if (!m) {
        m = new QNetworkAccessManager(QCoreApplication::instance());
        if (loopback)
            m->setProxy(QNetworkProxy::NoProxy);
        // Connected once although two managers can be made. It happens before the first post, so
        // notes in flight are covered from the start.
        static bool watchingQuit = false;
        if (!watchingQuit && QCoreApplication::instance()) {
            watchingQuit = true;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             [] { keepNotesInFlight(); });
        }
    }
    return m;
}

// A member of another type counts as absent: a ticket sent as the number 42 is not used.
std::optional<QString> stringOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The platform's words for a failure, never with the endpoint's path, query or user information in them.
QString transportDescription(const QNetworkReply& reply) {
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The request timed out."); // nothing else here cancels a request
    QString text = reply.errorString();
    const QUrl url = reply.request().url();
    const QString shown =
        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString();
    // The error text may spell the URL in more than one way, so each form is replaced. An empty
    // form must be skipped, since replacing an empty string inserts the new text around every
    // character.
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        if (!form.isEmpty())
            text.replace(form, shown);
    return text;
}

// A missing folder gives an empty list. Only the part after the last dot counts, so "a.json.tmp"
// is passed over. The order is not that of queuing.
QStringList waitingFiles() {
    const QDir dir(outbox());
    QStringList files;
    // Regular files only: a folder or a pipe by a note's name could never be read and would stop every flush.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted))
        if (entry.suffix() == QStringLiteral("json"))
            files.append(entry.filePath());
    return files;
}

// Posts one note and returns; the answer's callback calls this again, so the notes of a pass never
// overlap. The loop only steps over files that cannot be read.
void flushNext() {
    Flush& flush = flushState();
    while (!flush.files.isEmpty()) {
        const QString path = flush.files.takeFirst();
        QFile file(path);
        // An unreadable note stays for a later flush; the ones after it still go.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray body = file.readAll();
        // readAll() returns what it got even when reading broke off, so without this check a
        // cut-off note could be posted and its file removed.
        if (file.error() != QFileDevice::NoError)
            continue;
        file.close();
        post(body, flush.endpoint, [path](const PostResult& result) {
            // Ends the pass but leaves the files: if the first of three notes meets a 503, all
            // three are listed again by the next flush.
            if (result.error && result.error->retryable) {
                flushState().running = false;
                flushState().files.clear();
                return;
            }
            // Reached by delivered notes and by those refused for good; the latter would otherwise
            // be posted again at every flush.
            QFile::remove(path);
            flushNext();
        });
        return;
    }
    // Without this reset flushOutbox() would return at once from now on.
    flush.running = false;
}

} // namespace

QString outbox() {
    if (outboxOverride())
        return *outboxOverride();
    static const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/Halvorin/outbox");
    return folder;
}

void setOutboxForTesting(const QString& folder) {
    outboxOverride() = folder;
}

void setTimeoutForTesting(std::chrono::milliseconds timeout) {
    timeoutSetting() = timeout;
}

QByteArray encode(const FeedbackPayload& payload) {
    return payload.requestJson();
}

QString userAgent() {
    return QStringLiteral("Halvorin/") + FeedbackConfig::version() + QStringLiteral(" (Linux ") +
           QSysInfo::prettyProductName() + u')';
}

// A transport failure is judged first and can be retried; status and body count only without one.
PostResult interpret(const std::optional<QString>& transportFailure, int status, const QByteArray& body) {
    if (transportFailure)
        return {std::nullopt, SendError{QStringLiteral("Couldn't reach the website (") + *transportFailure +
                                            QStringLiteral(")."),
                                        true}};
    QJsonObject reply;
    // A body that is not a JSON object, such as an HTML error page, leaves the reply empty, and
    // the fallback texts below apply.
    if (!body.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject())
            reply = doc.object();
    }
    if (status >= 200 && status <= 299) {
        auto ticket = stringOf(reply, "ticket");
        // A 2xx answer with neither member is still a success, just without a ticket.
        if (!ticket)
            ticket = stringOf(reply, "id");
        return {ticket, std::nullopt};
    }
    // These three refuse the note itself. Any other status outside 2xx, such as 302, 401 or 503,
    // leaves it to be retried.
    const bool final = status == 400 || status == 413 || status == 422;
    const QString fallback = final ? QStringLiteral("The website rejected the note (HTTP ") +
                                         QString::number(status) + QStringLiteral(").")
                                   : QStringLiteral("The website couldn't take it right now (HTTP ") +
                                         QString::number(status) + QStringLiteral(").");
    return {std::nullopt, SendError{stringOf(reply, "error").value_or(fallback), !final}};
}

void post(const QByteArray& body, const QUrl& endpoint, std::function<void(const PostResult&)> completion) {
    QNetworkRequest request(endpoint);
    // When the time runs out, Qt aborts the request with OperationCanceledError, which
    // transportDescription() words as a timeout.
    request.setTransferTimeout(int(timeoutSetting().count()));
    // Only this POST accepted counts as delivered: a redirect is answered like any other status, never
    // followed (a followed 302 arrives as a GET without the note, and the key must not go elsewhere).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    // The key is read at each post, so a note from the outbox goes with today's key, not the one
    // valid when it was queued.
    if (const auto key = FeedbackConfig::appKey())
        request.setRawHeader("X-Halvorin-Key", key->toUtf8());
    QNetworkAccessManager* network = manager(FeedbackConfig::isLoopback(endpoint));
    QNetworkReply* reply = network->post(request, body);
    // With the manager as context object, the callback is dropped if the manager is deleted first.
    QObject::connect(reply, &QNetworkReply::finished, network, [reply, completion = std::move(completion)] {
        reply->deleteLater();
        // Qt reports HTTP statuses as errors too (400 as a protocol error): an answer with a status is an
        // answer; only a failure before one is a transport failure.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = int(reply->error());
        // Codes 1 to 199 are Qt's network and proxy errors and count even when a status came: a
        // connection closed in the middle of a 200 answer (code 2) is a failure. A 404 has code
        // 203 and a status, so it is read as an answer.
        const bool beforeAnAnswer = (code >= 1 && code <= 199) || (!status.isValid() && code != 0);
        if (beforeAnAnswer)
            completion(interpret(transportDescription(*reply), 0, {}));
        else
            completion(interpret(std::nullopt, status.toInt(), reply->readAll()));
    });
}

// Returns nothing on success and the words for the user on failure. The file is named by the
// note's id, so queuing the same note again uses the same name.
std::optional<QString> queue(const QByteArray& body, const QString& id) {
    std::optional<desktop::WholeFile::Failure> failure;
    // errno has to be taken right after the failed call, before another one changes it.
    if (!desktop::PrivateFiles::makeFolder(outbox()))
        failure = desktop::WholeFile::Failure{errno};
    else
        failure = desktop::WholeFile::write(QDir(outbox()).filePath(id + QStringLiteral(".json")), body,
                                            desktop::WholeFile::Readers::ownerOnly);
    if (!failure)
        return std::nullopt;
    return QStringLiteral("The note could not be saved: ") + failure->reason() + u'.';
}

// Without an endpoint the completion runs before send() returns; otherwise it runs later, when the
// answer comes.
void send(const FeedbackPayload& payload, std::function<void(const Outcome&)> completion) {
    const QByteArray body = encode(payload);
    const auto endpoint = FeedbackConfig::endpoint();
    if (!endpoint) {
        if (const auto notKept = queue(body, payload.id))
            completion(Outcome::rejected(*notKept));
        else
            completion(Outcome::queued(QString::fromUtf8(noEndpointReason)));
        return;
    }
    const QString id = payload.id;
    // Entered before posting, so that a quit at any moment after this finds the note.
    inFlight().insert(id, body);
    post(body, *endpoint, [id, body, completion = std::move(completion)](const PostResult& result) {
        if (!inFlight().remove(id))
            return; // kept at quit already
        // The caller hears of its note first; then the waiting ones follow, as the website has
        // just proved reachable.
        if (result.ok()) {
            completion(Outcome::sent(result.ticket));
            flushOutbox();
        } else if (result.error->retryable) {
            // A note that could be neither sent nor saved is reported as rejected, with both
            // reasons in one message.
            if (const auto notKept = queue(body, id))
                completion(Outcome::rejected(result.error->message + u' ' + *notKept));
            else
                completion(Outcome::queued(result.error->message));
        } else {
            // A final refusal is not queued, since the same body would be posted again unchanged.
            completion(Outcome::rejected(result.error->message));
        }
    });
}

void keepNotesInFlight() {
    // At quit nobody is left to tell when one cannot be kept.
    for (auto it = inFlight().cbegin(); it != inFlight().cend(); ++it)
        static_cast<void>(queue(it.value(), it.key()));
    // An answer arriving after this finds no entry in send()'s callback, so the note is neither
    // reported nor queued twice.
    inFlight().clear();
}

void flushOutbox() {
    Flush& flush = flushState();
    if (flush.running)
        return;
    const auto endpoint = FeedbackConfig::endpoint();
    if (!endpoint)
        return;
    QStringList files = waitingFiles();
    if (files.isEmpty())
        return;
    // The state must be complete before flushNext(), which reads the list and endpoint from it.
    flush = {true, *endpoint, files};
    flushNext();
}

bool flushing() {
    return flushState().running;
}

// Lists the folder at every call. A note being flushed still counts until its answer removes the
// file, and so does one that cannot be read.
int queuedCount() {
    return int(waitingFiles().size());
}

} // namespace vantrel::FeedbackSender
