/*
 * Fills the page with the preferences for opening a movie, two pickers and four toggles. All of
 * them go through the base class, which keeps the read lambdas for refresh() and connects the
 * write lambdas to the controls, so a change reaches the settings store immediately.
 */
#include <VantrelUi/Settings/PlaybackPage.h>

#include <Vantrel/Look/WenloSettings.h>

namespace vantrel {

using VantrelKit::Readout;

// The lambdas capture the settings by reference and run long after the constructor returns, so the
// settings object must outlive the page.
PlaybackPage::PlaybackPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent)
    : SettingsPageView(wenlo, look, 14, parent) {
    addIntro(QStringLiteral("These apply when a movie opens. The buttons on the controller still change the "
                            "window you are in."));
    // Fit comes first although it is the last size.
    addPicker(
        QStringLiteral("openingSize"), QStringLiteral("Picture"),
        {{QStringLiteral("Fit in Window"), int(PictureFit::fit)},
         {QStringLiteral("Half Size"), int(PictureFit::half)},
         {QStringLiteral("Actual Size"), int(PictureFit::actual)},
         {QStringLiteral("Double Size"), int(PictureFit::double_)}},
        [&wenlo] { return int(wenlo.openingSize()); },
        [&wenlo](int v) { wenlo.setOpeningSize(PictureFit(v)); });
    // The choices carry enumerator numbers as item data: picking Frames hands int(Readout::frames)
    // to the write lambda, which casts it back. The position in the list therefore has no meaning
    // for the store.
    addPicker(
        QStringLiteral("readout"), QStringLiteral("Time starts as"),
        {{QStringLiteral("Clock"), int(Readout::clock)},
         {QStringLiteral("Frames"), int(Readout::frames)},
         {QStringLiteral("Seconds"), int(Readout::seconds)}},
        [&wenlo] { return int(wenlo.readout()); }, [&wenlo](int v) { wenlo.setReadout(Readout(v)); });
    // The empty symbol argument leaves the check box without an icon.
    addToggle(
        QStringLiteral("loopOnOpen"), QStringLiteral("Loop"), {}, [&wenlo] { return wenlo.loopOnOpen(); },
        [&wenlo](bool on) { wenlo.setLoopOnOpen(on); });
    addToggle(
        QStringLiteral("selectionOnlyOnOpen"), QStringLiteral("Play the selection only"), {},
        [&wenlo] { return wenlo.selectionOnlyOnOpen(); },
        [&wenlo](bool on) { wenlo.setSelectionOnlyOnOpen(on); });
    addToggle(
        QStringLiteral("holdPitch"), QStringLiteral("Hold the pitch when a clip changes speed"), {},
        [&wenlo] { return wenlo.holdPitch(); }, [&wenlo](bool on) { wenlo.setHoldPitch(on); });
    addToggle(
        QStringLiteral("askBeforeDiscard"), QStringLiteral("Ask before forgetting cuts"), {},
        [&wenlo] { return wenlo.askBeforeDiscard(); }, [&wenlo](bool on) { wenlo.setAskBeforeDiscard(on); });
    // A combo box selects its first item as it is filled, so without this call Picture would show
    // Fit in Window whatever the store holds.
    refresh();
}

} // namespace vantrel
