/*
 * Works out the sizes and sentences of the export panel. A re-encode is estimated from the
 * picture's area, a rate for the format and the length; a copy from the share of each source file
 * that the reel uses. The accessory function gathers everything into one value, so the caption can
 * follow the chosen format without touching a file again. Only the copy estimate that reads sizes
 * and durations from disk is slow, and accessory takes its result as a given fact.
 */
#include <Vantrel/Document/ExportAccessory.h>

#include <Media/Asset.h>
#include <Vantrel/Services/Composer.h>
#include <VantrelKit/Saturating.h>
#include <VantrelKit/VantrelKit.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <unordered_map>

namespace vantrel {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// A size in whole or tenth megabytes; QString::asprintf keeps the C locale's decimal point.
QString megabytes(double mb) {
    // From 10 MB up the number is whole, below that it has one decimal: 38.4 gives "About 38 MB"
    // and 0.52 gives "About 0.5 MB".
    if (mb >= 10)
        return QStringLiteral("About %1 MB").arg(std::llround(mb));
    return QString::asprintf("About %.1f MB", mb);
}

using Wide = VantrelKit::detail::Int128;

} // namespace

QString ExportAccessory::line() const {
    // The copy has no entry in sizes, so its ready-made note is returned before the lookup.
    if (delivery == Delivery::copy)
        return copyNote;
    const auto size = sizes.find(delivery);
    const double mb = double(size == sizes.end() ? 0 : size->second) / 1'000'000.0;
    QString text = reason + u' ' + megabytes(mb) + separator + length + u'.';
    if (marks && chapters)
        text += QStringLiteral(" Markers are written as chapters.");
    return text;
}

namespace ExportEstimate {

std::int64_t reencodeBytes(Delivery delivery, QSize picture, VantrelKit::Micros duration) {
    double rate = 8'000'000;
    if (delivery == Delivery::hevc)
        rate = 5'000'000;
    else if (delivery == Delivery::prores)
        rate = 80'000'000;
    // An empty picture counts as one pixel. A 1280 × 720 picture has 921'600 pixels and so a
    // factor of 1: 60 seconds of H.264 give 8'000'000 × 60 × 0.125 = 60'000'000 bytes. At 1920 ×
    // 1080 the factor is 2.25, which gives 135'000'000.
    const double area = std::max(1.0, double(picture.width()) * double(picture.height()));
    const double seconds = double(std::max<VantrelKit::Micros>(0, duration)) / 1'000'000.0;
    const double bytes = std::max(1.0, area / 921'600.0 * rate * seconds * 0.125);
    // A crafted length could give more than 64 bits hold; the estimate then saturates.
    if (!(bytes < 9.2e18))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bytes);
}

QString sizeText(std::int64_t bytes) {
    const double mb = double(bytes) / 1'000'000.0;
    if (mb >= 0.1)
        return megabytes(mb);
    // Whole kilobytes, rounded down: 99'999 bytes give 99 KB. Anything under 2'000 bytes, zero
    // included, reads as 1 KB.
    return QStringLiteral("About %1 KB").arg(bytes < 2'000 ? 1 : bytes / 1'000);
}

QString lengthText(VantrelKit::Micros duration, double frameRate) {
    return QString::fromStdString(VantrelKit::Clock::text(duration, frameRate, VantrelKit::Readout::clock));
}

std::optional<std::int64_t>
copiedBytes(const VantrelKit::Reel& reel,
            const std::function<std::optional<std::int64_t>(const std::string&)>& fileSize,
            const std::function<VantrelKit::Micros(const std::string&)>& fileDuration) {
    // The product of a file size and a piece's length can pass 64 bits; the sum is kept wide and saturates.
    Wide total = 0;
    // Keyed by path, so pieces cut from one file, even through different media entries, ask for
    // its duration once. A failed answer is remembered too.
    std::unordered_map<std::string, VantrelKit::Micros> durations;
    for (const auto& piece : reel.pieces) {
        const auto media = std::find_if(reel.media.begin(), reel.media.end(),
                                        [&](const VantrelKit::Media& m) { return m.id == piece.media; });
        if (media == reel.media.end())
            continue;
        const auto size = fileSize(media->path);
        auto known = durations.find(media->path);
        if (known == durations.end())
            known = durations.emplace(media->path, fileDuration(media->path)).first;
        const auto duration = known->second;
        // A piece whose file cannot be read adds nothing, and the estimate covers the rest. The
        // test on the duration also keeps the division below from dividing by zero.
        if (duration < 1 || !size || *size < 1)
            continue;
        // Multiplying before dividing keeps the share exact to a byte: 15 seconds of a 60-second
        // file of 100'000'000 bytes add 25'000'000.
        total += Wide(*size) * Wide(piece.sourceDuration) / Wide(duration);
    }
    if (total < 1)
        return std::nullopt;
    return VantrelKit::detail::saturate(total);
}

std::optional<std::int64_t> copiedBytesNow(const VantrelKit::Reel& reel) {
    return copiedBytes(
        reel,
        [](const std::string& path) -> std::optional<std::int64_t> {
            // With an error code, a missing file gives an empty answer instead of an exception.
            std::error_code error;
            const auto size = std::filesystem::file_size(path, error);
            if (error)
                return std::nullopt;
            return static_cast<std::int64_t>(size);
        },
        [](const std::string& path) -> VantrelKit::Micros {
            // Zero stands for a movie that cannot be opened or has no known duration; copiedBytes
            // skips such pieces.
            const auto asset = media::Asset::load(path);
            if (!asset)
                return 0;
            return (*asset)->duration().value_or(0);
        });
}

ExportAccessory accessory(const VantrelKit::Reel& reel, const PanelFacts& facts) {
    ExportAccessory model;
    const auto refusal = Composer::copyRefusal(reel);
    model.length = lengthText(reel.duration(), facts.frameRate);
    model.marks = !reel.marks.empty();
    model.chapters = facts.writeChapters;
    model.copyNote = QStringLiteral("Copies the original frames. ") +
                     sizeText(facts.copiedBytes.value_or(0)) + separator + model.length + u'.';
    if (model.marks)
        model.copyNote += model.chapters
                              ? QStringLiteral(" Markers stay in the project. H.264 writes them as chapters.")
                              : QStringLiteral(" Markers stay in the project.");
    // The first reason that applies wins: the edit itself rules a copy out, then the copy
    // planner's own words, then a general sentence. The join sentence is left for two or more
    // pieces that cannot be copied and have no stated reason.
    if (refusal)
        model.reason = QString::fromStdString(*refusal);
    else if (!facts.copyExists && facts.copyRefusal)
        model.reason = *facts.copyRefusal;
    else if (facts.copyExists || reel.pieces.size() < 2) // a single piece the copy cannot take is no join
        model.reason = QStringLiteral("Makes a new picture.");
    else
        model.reason = QStringLiteral("This join makes a new picture.");
    for (const auto delivery : {Delivery::h264, Delivery::hevc, Delivery::prores})
        model.sizes[delivery] = reencodeBytes(delivery, facts.picture, reel.duration());
    model.choices = {Delivery::h264, Delivery::hevc, Delivery::prores};
    if (facts.copyExists)
        model.choices.push_back(Delivery::copy);
    // A preference for copying falls back to H.264 when no copy can be made, because the choices
    // then lack it.
    const bool offered =
        std::find(model.choices.begin(), model.choices.end(), facts.preferred) != model.choices.end();
    model.delivery = offered ? facts.preferred : Delivery::h264;
    return model;
}

} // namespace ExportEstimate

} // namespace vantrel
