// The rules the settings pages draw by, as plain functions of the stored values.
#pragma once

#include <Vantrel/Look/EditTool.h>
#include <Vantrel/Look/WenloColorStyle.h>
#include <Vantrel/Services/SocialCatalog.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// A tool's toggle: membership in the chosen set, or the basic eight when none was ever chosen.
bool toolToggleOn(const std::optional<QSet<QString>>& toolIDs, EditTool tool);

// A service's toggle: off where the service is missing; else membership in the chosen set, or on when
// none was ever chosen.
bool socialToggleOn(const std::optional<QSet<QString>>& socials, const SocialCatalog::Choice& choice);
// The toggle's title: the service's own, or the catalogue title with a note that it is missing here.
QString socialToggleTitle(const SocialCatalog::Choice& choice);

// The 35 button identifiers of the rainbow grid, by hue (stable for equal hues).
QStringList rainbowOrder();

// The look a user starts with: by section, brass, no part colours.
WenloColorStyle houseStyle();
// "Back to the Matched Set": by section while any part has its own colour.
bool showsMatchedSet(const WenloColorStyle& style);
// "Wenlo colours": whenever the style is not exactly the house style.
bool showsHouseReset(const WenloColorStyle& style);

// A swatch is ringed when the colour being edited is its colour, ignoring case.
bool swatchRingOn(const QString& bound, const QString& swatchHex);

// The colour the one-colour row edits: the parsed single colour, else the fallback.
QString singleRowHex(const WenloColorStyle& style);

} // namespace vantrel
