// Where feedback goes and what the running build is: worked out afresh at every read, never cached.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace desktop {
class UserDefaults;
}

namespace vantrel {

// The values the build was configured with; a missing one is nothing.
struct BuildInfo {
    std::optional<QString> version;
    std::optional<QString> build;
    std::optional<QString> applicationId;
    std::optional<QString> feedbackURL;
    std::optional<QString> feedbackKey;

    static BuildInfo compiled();
};

namespace FeedbackConfig {

inline constexpr const char* keyDefault = "FeedbackKey";
inline constexpr const char* urlDefault = "FeedbackURL";

// From the standard user defaults and the compiled build information.
std::optional<QString> appKey();
std::optional<QUrl> endpoint();
QString version();
QString build();
QString bundleId();

// The same rules over given sources.
std::optional<QString> appKey(const desktop::UserDefaults& defaults, const BuildInfo& info);
std::optional<QUrl> endpoint(const desktop::UserDefaults& defaults, const BuildInfo& info);
QString version(const BuildInfo& info);
QString build(const BuildInfo& info);
QString bundleId(const BuildInfo& info);

// True when the endpoint's host is written literally as the loopback name or address.
bool isLoopback(const QUrl& endpoint);

} // namespace FeedbackConfig

} // namespace vantrel
