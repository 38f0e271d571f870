// Delivers feedback notes to the configured website and keeps the ones that cannot go out yet in an outbox.
// Everything is called on the main thread; completions come back on it.
#pragma once

#include <Vantrel/Feedback/FeedbackPayload.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace vantrel::FeedbackSender {

struct SendError {
    QString message;
    bool retryable = true;
    friend bool operator==(const SendError&, const SendError&) = default;
};

// Either the website took the note (with its reference, when it gave one) or an error.
struct PostResult {
    std::optional<QString> ticket;
    std::optional<SendError> error;
    bool ok() const { return !error; }
    friend bool operator==(const PostResult&, const PostResult&) = default;
};

struct Outcome {
    enum class Kind { sent, queued, rejected };
    Kind kind = Kind::sent;
    std::optional<QString> ticket; // sent
    QString text;                  // queued: the reason; rejected: the message

    static Outcome sent(std::optional<QString> ticket) { return {Kind::sent, std::move(ticket), {}}; }
    static Outcome queued(QString reason) { return {Kind::queued, std::nullopt, std::move(reason)}; }
    static Outcome rejected(QString message) { return {Kind::rejected, std::nullopt, std::move(message)}; }
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline constexpr const char* noEndpointReason =
    "Saved on this computer. This build is not connected to the website yet.";
inline constexpr std::chrono::milliseconds standardTimeout{20000};

// The note's request form; empty when it cannot be encoded.
QByteArray encode(const FeedbackPayload& payload);

// One POST of the body; the completion runs once, later, on the main thread.
void post(const QByteArray& body, const QUrl& endpoint, std::function<void(const PostResult&)> completion);

// Posts the note, or keeps it in the outbox when there is no website or it failed in a way that may pass.
// A note that should wait but cannot be written is refused with the reason, so the form keeps it to send
// again. Without an endpoint the completion has run when this returns.
void send(const FeedbackPayload& payload, std::function<void(const Outcome&)> completion);

// Writes <id>.json into the outbox. When it cannot, the sentence that says why: "The note could not be
// saved: No space left on device."
std::optional<QString> queue(const QByteArray& body, const QString& id);

// Sends the waiting notes one at a time; does nothing while a flush runs or without an endpoint.
void flushOutbox();
bool flushing();

// The number of waiting notes: regular files whose names end in ".json".
int queuedCount();

// <XDG data folder>/Halvorin/outbox; worked out once, created only by queue().
QString outbox();

// Keeps every note whose request is still in flight in the outbox; runs by itself when the application quits.
void keepNotesInFlight();

// "Halvorin/<version> (Linux <system name>)".
QString userAgent();

// The reply table: a transport failure (with the platform's description), else the HTTP status and body.
PostResult interpret(const std::optional<QString>& transportFailure, int status, const QByteArray& body);

// For tests: another outbox folder, and a shorter idle time-out.
void setOutboxForTesting(const QString& folder);
void setTimeoutForTesting(std::chrono::milliseconds timeout);

} // namespace vantrel::FeedbackSender
