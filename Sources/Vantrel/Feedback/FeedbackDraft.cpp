/*
 * Decides when the form may be sent and turns its fields into a note. canSend() and payload() trim
 * title and details alike, so what is judged is what goes out; payload() does not ask canSend()
 * itself. The report id stays the same however often payload() is called, until startAnother()
 * replaces it.
 */
#include <Vantrel/Feedback/Diagnostics.h>
#include <Vantrel/Feedback/FeedbackConfig.h>
#include <Vantrel/Feedback/FeedbackDraft.h>
#include <Vantrel/Feedback/FeedbackText.h>

#include <Vantrel/Look/WenloSettings.h>

#include <QUuid>

namespace vantrel {

using namespace FeedbackText;

QString FeedbackDraft::newReportId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

FeedbackDraft::Facts FeedbackDraft::Facts::current() {
    FeedbackPayload::App app;
    app.version = FeedbackConfig::version();
    app.build = FeedbackConfig::build();
    app.bundleId = FeedbackConfig::bundleId();
    // The two functions run only when payload() needs them, while the time is fixed here.
    return {app, [] { return Diagnostics::system(); },
            [] { return WenloSettings::shared().diagnosticsLine(); }, QDateTime::currentDateTimeUtc()};
}

bool FeedbackDraft::canSend(bool sending) const {
    // The title is judged as it will be sent: a title of line breaks alone would go out empty.
    return !sending && !trimmedWhitespace(title).isEmpty() &&
           characters(trimmedWhitespace(details)) >= shortestDetails;
}

FeedbackPayload FeedbackDraft::payload(const Facts& facts) const {
    FeedbackPayload p;
    p.schema = 1;
    p.id = reportId;
    p.type = kind;
    // Trimming comes before cutting, so leading blanks do not use up the limit.
    p.title = firstCharacters(trimmedWhitespace(title), titleLimit);
    p.description = firstCharacters(trimmedWhitespace(details), descriptionLimit);
    const QString address = trimmedHorizontal(email);
    if (!address.isEmpty())
        p.email = firstCharacters(address, emailLimit);
    p.app = facts.app;
    // The crash sits inside the diagnostics, so without includeSystem it is left out even when
    // includeCrash is set.
    if (includeSystem) {
        p.system = facts.system();
        FeedbackPayload::Diagnostics d;
        d.options = facts.diagnosticsLine();
        if (kind == FeedbackKind::bug && includeCrash)
            d.crash = crash;
        p.diagnostics = d;
    }
    // In UTC the ISO text ends in "Z".
    p.createdAt = facts.now.toUTC().toString(Qt::ISODate);
    if (!area.isEmpty())
        p.area = area;
    return p;
}

void FeedbackDraft::startAnother() {
    title.clear();
    details.clear();
    reportId = newReportId();
}

} // namespace vantrel
