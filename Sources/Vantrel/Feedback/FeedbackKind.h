// The kind of a feedback note; it also tells the two feedback windows apart.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vantrel {

enum class FeedbackKind { bug, feature };
inline constexpr std::array<FeedbackKind, 2> allFeedbackKinds{FeedbackKind::bug, FeedbackKind::feature};

// "bug" or "feature".
QString rawValue(FeedbackKind kind);
std::optional<FeedbackKind> feedbackKindFromRawValue(QStringView text);

} // namespace vantrel
