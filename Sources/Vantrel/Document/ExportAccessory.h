// What the export panel shows beside its file browser: the format menu and the caption under it, with the
// estimates of every format fixed when the panel opens.
#pragma once

#include <Vantrel/Services/Delivery.h>
#include <VantrelKit/Reel.h>

#include <QSize>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct ExportAccessory {
    Delivery delivery = Delivery::h264; // the one field the user changes
    std::vector<Delivery> choices;
    QString copyNote;
    QString reason;
    QString length;
    std::map<Delivery, std::int64_t> sizes;
    bool marks = false;
    bool chapters = false;

    // The caption under the menu for the chosen format.
    QString line() const;
};

// What the user confirmed in the export panel: the file chosen there and the format chosen beside it.
struct ExportChoice {
    std::filesystem::path chosen;
    Delivery delivery = Delivery::h264;
};

namespace ExportEstimate {

// Bytes of a re-encode: a rate per 1280 × 720 picture, scaled by the picture's area, over the reel's
// length; at least 1, and never beyond the 64-bit range.
std::int64_t reencodeBytes(Delivery delivery, QSize picture, VantrelKit::Micros duration);

// "About 38 MB", "About 0.5 MB", "About 99 KB".
QString sizeText(std::int64_t bytes);

// The reel's length in the clock style at the document's rate.
QString lengthText(VantrelKit::Micros duration, double frameRate);

// A copy's size: each piece's share of its file by time. `fileSize` and `fileDuration` answer nothing or
// less than 1 for what cannot be read; each file's duration is asked once. Nothing when the total is below 1.
std::optional<std::int64_t>
copiedBytes(const VantrelKit::Reel& reel,
            const std::function<std::optional<std::int64_t>(const std::string&)>& fileSize,
            const std::function<VantrelKit::Micros(const std::string&)>& fileDuration);
// The same reading the files (call off the main thread: it opens each movie once).
std::optional<std::int64_t> copiedBytesNow(const VantrelKit::Reel& reel);

struct PanelFacts {
    bool copyExists = false;                 // a pass-through copy of the reel can be made
    std::optional<std::int64_t> copiedBytes; // its estimated size
    QSize picture{1280, 720};                // the last build's picture
    double frameRate = 30;                   // the last build's rate
    bool writeChapters = true;               // the preference when the panel opens
    Delivery preferred = Delivery::h264;     // the format preference
    std::optional<QString> copyRefusal;      // why no copy can be made, when the copy planner said why
};
ExportAccessory accessory(const VantrelKit::Reel& reel, const PanelFacts& facts);

} // namespace ExportEstimate

} // namespace vantrel
