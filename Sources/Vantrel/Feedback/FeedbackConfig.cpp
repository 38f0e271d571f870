/*
 * Works out where a note goes, with which key and under what version, from two sources: the user
 * defaults and the values compiled into the build. The overloads that take both sources hold the
 * rules; those without them pass in the standard defaults and the compiled values. An endpoint is
 * given only when there is a usable key as well, so endpoint() asks appKey() first. Its URL must
 * then have the scheme https or a host written as one of the two loopback names.
 */
#include <Vantrel/Feedback/BuildInfo.h>
#include <Vantrel/Feedback/FeedbackConfig.h>
#include <Vantrel/Feedback/FeedbackText.h>

#include <Desktop/UserDefaults.h>

#include <QRegularExpression>

namespace vantrel {

namespace {

// A null pointer means the build was given no value. An empty text stays a present value, so
// version() falls back to "dev" for the first and not for the second.
std::optional<QString> compiledText(const char* value) {
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

// The user default when it exists (whatever it then holds), else the build's value.
std::optional<QString> defaultOrBuild(const desktop::UserDefaults& defaults, const char* key,
                                      const std::optional<QString>& built) {
    // Once the default is stored, the build's value is not tried: a stored empty key leaves
    // appKey() with nothing.
    if (const auto stored = defaults.value(QString::fromLatin1(key)))
        return desktop::stringValue(*stored);
    return built;
}

// A control character would end the header line it is sent in.
bool fitsInHeader(const QString& key) {
    for (QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// The host exactly as written: QUrl folds case and rewrites addresses ("127.1"), which must not pass.
QString literalHost(const QString& url) {
    const qsizetype slashes = url.indexOf(QStringLiteral("//"));
    if (slashes < 0)
        return {};
    QString authority = url.mid(slashes + 2);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority.remove(0, at + 1);
    if (authority.startsWith(u'['))
        return authority; // an IPv6 literal is never one of the two names
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0)
        authority.truncate(colon);
    return authority;
}

bool isLoopbackHost(const QString& host) {
    return host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1");
}

} // namespace

// Fields are filled by position and share one type, so a changed order here or in the struct would
// swap values without a compile error.
BuildInfo BuildInfo::compiled() {
    return {compiledText(buildinfo::version), compiledText(buildinfo::build),
            compiledText(buildinfo::applicationId), compiledText(buildinfo::feedbackURL),
            compiledText(buildinfo::feedbackKey)};
}

namespace FeedbackConfig {

std::optional<QString> appKey(const desktop::UserDefaults& defaults, const BuildInfo& info) {
    const auto key = defaultOrBuild(defaults, keyDefault, info.feedbackKey);
    if (!key || key->isEmpty() || !fitsInHeader(*key))
        return std::nullopt;
    return key;
}

std::optional<QUrl> endpoint(const desktop::UserDefaults& defaults, const BuildInfo& info) {
    if (!appKey(defaults, info))
        return std::nullopt;
    const auto configured = defaultOrBuild(defaults, urlDefault, info.feedbackURL);
    if (!configured)
        return std::nullopt;
    const QString text = FeedbackText::trimmedHorizontal(*configured);
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode makes a malformed URL invalid instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0 && text.left(colon) == QStringLiteral("https"))
        return url;
    if (isLoopbackHost(literalHost(text)))
        return url;
    return std::nullopt;
}

QString version(const BuildInfo& info) {
    return info.version.value_or(QStringLiteral("dev"));
}

QString build(const BuildInfo& info) {
    return info.build.value_or(QStringLiteral("0"));
}

QString bundleId(const BuildInfo& info) {
    return info.applicationId.value_or(QString());
}

std::optional<QString> appKey() {
    return appKey(desktop::UserDefaults::standard(), BuildInfo::compiled());
}

std::optional<QUrl> endpoint() {
    return endpoint(desktop::UserDefaults::standard(), BuildInfo::compiled());
}

QString version() {
    return version(BuildInfo::compiled());
}

QString build() {
    return build(BuildInfo::compiled());
}

QString bundleId() {
    return bundleId(BuildInfo::compiled());
}

// post() picks its network manager by this answer: a loopback endpoint gets the one without a
// proxy.
bool isLoopback(const QUrl& endpoint) {
    return isLoopbackHost(literalHost(endpoint.toString()));
}

} // namespace FeedbackConfig

} // namespace vantrel
