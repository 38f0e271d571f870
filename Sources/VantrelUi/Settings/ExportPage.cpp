/*
 * Fills the page with pickers and toggles for new files. Each control gets a pair of lambdas, one
 * that reads the settings store and one that writes to it; the base class runs the reads on
 * refresh and the writes when the user changes something.
 */
#include <VantrelUi/Settings/ExportPage.h>

#include <Vantrel/Look/WenloSettings.h>

namespace vantrel {

ExportPage::ExportPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent)
    : SettingsPageView(wenlo, look, 14, parent) {
    addIntro(
        QStringLiteral("Export, Push, and Post write a new file. The movie you opened is not rewritten."));
    // The raw value serves as the visible label, while the enumerator's number travels as item
    // data and is cast back to Delivery when chosen.
    QList<std::pair<QString, int>> formats;
    for (Delivery delivery : allDeliveries)
        formats.append({QString::fromStdString(rawValue(delivery)), int(delivery)});
    addPicker(
        QStringLiteral("delivery"), QStringLiteral("Format"), formats,
        [&wenlo] { return int(wenlo.delivery()); }, [&wenlo](int v) { wenlo.setDelivery(Delivery(v)); });
    addToggle(
        QStringLiteral("handoffCopies"),
        QStringLiteral("Push and Post copy the picture when the file allows it"), {},
        [&wenlo] { return wenlo.handoffCopies(); }, [&wenlo](bool on) { wenlo.setHandoffCopies(on); });
    addToggle(
        QStringLiteral("writeChapters"), QStringLiteral("Write markers as chapters"), {},
        [&wenlo] { return wenlo.writeChapters(); }, [&wenlo](bool on) { wenlo.setWriteChapters(on); });
    addToggle(
        QStringLiteral("revealExport"), QStringLiteral("Show the new file in the file manager"), {},
        [&wenlo] { return wenlo.revealExport(); }, [&wenlo](bool on) { wenlo.setRevealExport(on); });
    // Only the three lengths the store keeps are offered.
    addPicker(
        QStringLiteral("shortSeconds"), QStringLiteral("Make a Short is at most"),
        {{QStringLiteral("15 seconds"), 15},
         {QStringLiteral("30 seconds"), 30},
         {QStringLiteral("60 seconds"), 60}},
        [&wenlo] { return wenlo.shortSeconds(); }, [&wenlo](int v) { wenlo.setShortSeconds(v); });
    // Runs the read lambdas for the first time; until then the controls show their Qt defaults and
    // not the stored values.
    refresh();
}

} // namespace vantrel
