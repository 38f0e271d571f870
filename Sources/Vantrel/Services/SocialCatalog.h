// The four sharing services that Post can offer, and which of them exist on this desktop.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

namespace vantrel::SocialCatalog {

// Service names, kept and compared as text.
inline constexpr const char* airDrop = "sendViaAirDrop";
inline constexpr const char* messages = "composeMessage";
inline constexpr const char* mail = "composeEmail";
inline constexpr const char* photos = "addToIPhoto";
inline constexpr const char* mailTitle = "Mail";

struct Row {
    const char* name;
    const char* title;
    const char* symbol;
};
extern const std::array<Row, 4> rows;

// The service's own title when this desktop can make the service, else nothing.
using ServiceProbe = std::function<std::optional<QString>(const QString& name)>;
// On Linux only Mail exists, through `xdg-email --attach`; the others answer as missing services.
std::optional<QString> platformService(const QString& name);

struct Choice {
    QString name;
    QString title;
    QString symbol;
    bool available = false;
    friend bool operator==(const Choice&, const Choice&) = default;
};
QList<Choice> choices(const ServiceProbe& probe = platformService);

// The row's symbol, or "square.and.arrow.up" for a name outside the catalogue.
QString symbol(QStringView name);

} // namespace vantrel::SocialCatalog
