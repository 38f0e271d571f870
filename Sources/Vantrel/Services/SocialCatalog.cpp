/*
 * Turns one fixed table into the list of sharing choices, asking a probe about each row, and looks
 * up symbols in the same table.
 */
#include <Vantrel/Services/SocialCatalog.h>

#include <Desktop/Sharing.h>

namespace vantrel::SocialCatalog {

// choices() lists the services in this order.
const std::array<Row, 4> rows{{
    {airDrop, "AirDrop", "antenna.radiowaves.left.and.right"},
    {messages, "Messages", "message"},
    {mail, mailTitle, "envelope"},
    {photos, "Photos", "photo.badge.plus"},
}};

std::optional<QString> platformService(const QString& name) {
    if (name == QLatin1String(mail) && desktop::canSendMail())
        return QString::fromLatin1(mailTitle);
    return std::nullopt;
}

QList<Choice> choices(const ServiceProbe& probe) {
    QList<Choice> list;
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        // Calling an empty std::function throws, so without a probe each service counts as
        // missing.
        const auto own = probe ? probe(name) : std::nullopt;
        // A missing service stays listed under the row's title, marked unavailable.
        list.append({name, own.value_or(QString::fromLatin1(row.title)), QString::fromLatin1(row.symbol),
                     own.has_value()});
    }
    return list;
}

QString symbol(QStringView name) {
    // The match is exact, case included: "composeemail" gets the fallback.
    for (const Row& row : rows)
        if (name == QLatin1String(row.name))
            return QString::fromLatin1(row.symbol);
    return QStringLiteral("square.and.arrow.up");
}

} // namespace vantrel::SocialCatalog
