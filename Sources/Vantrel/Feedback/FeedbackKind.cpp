/*
 * Turns the two kinds into their JSON words and back; matching is exact, so "Bug" gives nothing.
 */
#include <Vantrel/Feedback/FeedbackKind.h>

namespace vantrel {

QString rawValue(FeedbackKind kind) {
    return kind == FeedbackKind::bug ? QStringLiteral("bug") : QStringLiteral("feature");
}

std::optional<FeedbackKind> feedbackKindFromRawValue(QStringView text) {
    for (FeedbackKind kind : allFeedbackKinds)
        if (text == rawValue(kind))
            return kind;
    return std::nullopt;
}

} // namespace vantrel
