/*
 * Turns a URL or a composition into an item, and an item into a function that makes its playback
 * source later. No media is opened here: `fromUrl` judges a location by its form alone and marks
 * an unusable one failed at once. `fromComposition` only stores its parts, which `sourceMaker`
 * binds when it is called.
 */
#include <Media/CompositionSource.h>
#include <Media/DirectSource.h>
#include <Media/MediaError.h>
#include <Media/PlayerItem.h>

#include <atomic>

namespace media {

namespace {

std::atomic<quint64> lastSerial{0};

} // namespace

// Counting up before the value is taken gives the first item 1, so 0 can mean "no item". The
// counter is atomic, so items made on two threads still differ.
PlayerItem::PlayerItem() : serial_(++lastSerial) {}

std::shared_ptr<PlayerItem> PlayerItem::fromUrl(const QUrl& url) {
    // The constructor is private, so `std::make_shared` could not call it.
    std::shared_ptr<PlayerItem> item(new PlayerItem);
    item->url_ = url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file") && url.isLocalFile()) {
        const std::string path = url.toLocalFile().toStdString();
        // Only the string is captured, not the item, so the function can outlive the item and run
        // on another thread.
        item->makeSource_ = [path] {
            return std::make_unique<DirectSource>(path, DirectSource::Origin::LocalFile, path);
        };
    } else if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
               !url.host().isEmpty()) {
        const std::string location = url.toString(QUrl::FullyEncoded).toStdString();
        // Messages never show a user name, password or query the location may carry.
        const std::string shown =
            url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                .toString()
                .toStdString();
        item->makeSource_ = [location, shown] {
            return std::make_unique<DirectSource>(location, DirectSource::Origin::Network, shown);
        };
    } else {
        // `makeSource_` stays empty here, which is how `sourceMaker` reports an item that cannot
        // be played.
        item->status_ = Status::Failed;
        const std::string shown =
            url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString().toStdString();
        item->failure_ = QString::fromStdString(
            MediaError::reading(shown, "only movie files and http or https streams can be played").text);
    }
    return item;
}

std::shared_ptr<PlayerItem> PlayerItem::fromComposition(CompositionPtr composition, VideoCompositionPtr video,
                                                        FrameGridPtr frames) {
    std::shared_ptr<PlayerItem> item(new PlayerItem);
    item->composition_ = std::move(composition);
    item->video_ = std::move(video);
    item->frames_ = std::move(frames);
    return item;
}

PlayerItem::SourceMaker PlayerItem::sourceMaker() const {
    if (!composition_)
        return makeSource_;
    // The pitch is read when the item is installed; the source is made on the engine's thread.
    return [composition = composition_, video = video_, pitch = pitch_, frames = frames_] {
        return std::make_unique<CompositionSource>(composition, video, pitch, frames);
    };
}

} // namespace media
