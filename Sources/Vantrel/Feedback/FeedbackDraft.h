// What the feedback form holds, without the widgets: when it may be sent and the note it makes.
#pragma once

#include <Vantrel/Feedback/FeedbackPayload.h>

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace vantrel {

struct FeedbackDraft {
    FeedbackKind kind = FeedbackKind::bug;
    QString email;
    QString area; // "" is the application as a whole
    QString title;
    QString details;
    bool includeSystem = true;
    bool includeCrash = true;
    std::optional<FeedbackPayload::Crash> crash;
    QString reportId = newReportId();

    // What a note carries from outside the form.
    struct Facts {
        FeedbackPayload::App app;
        std::function<FeedbackPayload::System()> system;
        std::function<QString()> diagnosticsLine;
        QDateTime now;

        // This build, this computer, the shared preferences and the present moment.
        static Facts current();
    };

    static constexpr qsizetype titleLimit = 200;
    static constexpr qsizetype descriptionLimit = 20000;
    static constexpr qsizetype emailLimit = 200;
    static constexpr qsizetype shortestDetails = 5;

    // A lower-case UUID.
    static QString newReportId();

    // A title with something in it and details of at least five characters, when no send is running.
    bool canSend(bool sending) const;
    FeedbackPayload payload(const Facts& facts) const;
    // Empty title and details and a new id; the rest stays as it was.
    void startAnother();
};

} // namespace vantrel
