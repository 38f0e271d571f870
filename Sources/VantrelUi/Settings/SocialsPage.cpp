/*
 * Fills the Post page with one toggle per sharing service, two fixed toggles and an application
 * list. Each toggle carries two callbacks, one reading the settings store and one writing to it,
 * so the page keeps no copy of a value. The store is captured by reference and must outlive the
 * page.
 */
#include <VantrelUi/Settings/SocialsPage.h>

#include <VantrelUi/Settings/SettingsRules.h>

#include <Vantrel/Services/Handoff.h>

#include <QCheckBox>

namespace vantrel {

SocialsPage::SocialsPage(WenloSettings& wenlo, WenloLook& look, SocialCatalog::ServiceProbe probe,
                         QWidget* parent)
    : SettingsPageView(wenlo, look, 14, parent) {
    // The folder Post really writes into, named as every other sentence names it.
    addIntro(QStringLiteral("Post writes a new movie into ") + Handoff::shownMoviesFolder() +
             QStringLiteral(", then hands that file to a service or an app you turn on here. Halvorin does "
                            "not sign in, and it does not upload."));
    // Availability is asked for once, here; the title, the enabled state and the reading callback
    // keep that answer for the page's life.
    for (const SocialCatalog::Choice& choice : SocialCatalog::choices(probe)) {
        // The callbacks copy the choice or its name, since the loop's reference ends with each
        // pass.
        QCheckBox* toggle = addToggle(
            choice.name, socialToggleTitle(choice), choice.symbol,
            [&wenlo, choice] { return socialToggleOn(wenlo.socials(), choice); },
            [&wenlo, name = choice.name](bool on) { wenlo.setSocial(name, on); });
        // A missing service cannot be turned on, and its stored choice is left as it is.
        toggle->setEnabled(choice.available);
    }
    addToggle(
        QStringLiteral("postCopy"), QStringLiteral("Copy the File"), QStringLiteral("doc.on.doc"),
        [&wenlo] { return wenlo.postCopy(); }, [&wenlo](bool on) { wenlo.setPostCopy(on); });
    addToggle(
        QStringLiteral("postOther"), QStringLiteral("Other Service\u2026"), QStringLiteral("ellipsis.circle"),
        [&wenlo] { return wenlo.postOther(); }, [&wenlo](bool on) { wenlo.setPostOther(on); });

    list_ = addAppList(
        WenloSettings::AppList::post,
        QStringLiteral("An app added here receives the file the same way. Instagram or TikTok, if "
                       "they are on this computer, open the movie. Halvorin does not talk to their "
                       "sites."));
    // Comes last, once the toggles and the list exist.
    refresh();
}

} // namespace vantrel
