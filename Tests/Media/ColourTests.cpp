// One colour rule: a file played directly, drawn by the renderer and exported shows the same colours.
#include <Media/DirectSource.h>
#include <Media/ExportSession.h>
#include <Media/ImageGenerator.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <future>

using namespace media;
using testsupport::makeMovie;
using testsupport::scratchDir;

namespace {

// The colour every source is made from, 0x3050C0.
constexpr int red = 48, green = 80, blue = 192;

// One measured colour. The path label goes into the failure message, so a wrong colour can be
// traced to the way it was made.
struct Probe {
    std::string path; // how the picture was made
    QRgb colour;
};

// Reads the centre pixel of the first picture after a seek to 0. A step that fails is recorded and
// gives 0, whose red channel is 0 and not 48, so the comparison in the test fails too and nothing
// is dereferenced.
QRgb direct(const std::filesystem::path& movie) {
    DirectSource source(movie.string(), DirectSource::Origin::LocalFile, movie.filename().string());
    auto info = source.open({});
    EXPECT_TRUE(info) << (info ? "" : info.error().text);
    if (!info)
        return 0;
    EXPECT_TRUE(source.seek(0, 0, 0));
    auto picture = source.nextPicture(0);
    // Two checks: nextPicture can fail with an error, or succeed and still hold no picture.
    EXPECT_TRUE(picture && *picture) << (picture ? "no picture" : picture.error().text);
    if (!picture || !*picture)
        return 0;
    const auto& image = (*picture)->image;
    return image.pixel(image.width() / 2, image.height() / 2);
}

QRgb still(const AssetPtr& asset) {
    ImageGenerator generator(asset);
    auto image = generator.copyImage(0);
    EXPECT_TRUE(image) << (image ? "" : image.error().text);
    return image ? image->pixel(image->width() / 2, image->height() / 2) : 0;
}

// Exported, then decoded as the BT.709 limited-range movie that it says it is.
QRgb exported(const AssetPtr& asset, const std::string& name) {
    auto session = ExportSession::make(asset, Preset::highestQuality);
    EXPECT_TRUE(session);
    if (!session)
        return 0;
    const auto out = scratchDir() / ("colour-" + name + ".mp4");
    session->outputPath = out.string();
    std::promise<void> finished;
    // The handler holds finished by reference, so the wait below must end before this function
    // returns. The handler has to run exactly once: without it the wait never ends, and a second
    // set_value throws.
    session->exportAsynchronously([&] { finished.set_value(); });
    finished.get_future().wait();
    EXPECT_EQ(session->status(), ExportStatus::completed);
    // ffprobe prints the range before the matrix, although they are asked for the other way round.
    EXPECT_EQ(testsupport::ffprobe(out, {"-select_streams", "v:0", "-show_entries",
                                         "stream=color_space,color_range", "-of", "csv=p=0"}),
              "tv,bt709\n");
    auto decoded = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", out.string(), "-vf",
                                               "scale=in_color_matrix=bt709:in_range=tv,format=rgb24",
                                               "-frames:v", "1", "-f", "rawvideo", "-"});
    // Row 24, column 32 of a 64 × 48 picture with 3 bytes a pixel: (1536 + 32) × 3 = 4704 of 9216
    // bytes. The offset holds only while the export keeps the source's width.
    const std::size_t at = (24 * 64 + 32) * 3;
    if (decoded.out.size() < at + 3)
        return 0;
    const auto byte = [&](std::size_t i) { return std::uint8_t(decoded.out[at + i]); };
    return qRgb(byte(0), byte(1), byte(2));
}

} // namespace

TEST(Colour, DirectPlaybackStillsAndExportShowTheSourceColour) {
    struct Case {
        std::string matrix; // as the scale filter names it
        std::string tag;    // as the file says it
        std::string range;  // tv: limited, pc: full
    } cases[] = {
        {"bt601", "smpte170m", "tv"}, {"bt601", "smpte170m", "pc"}, {"bt709", "bt709", "tv"},
        {"bt709", "bt709", "pc"},     {"bt2020", "bt2020nc", "tv"}, {"bt2020", "bt2020nc", "pc"},
    };
    for (const auto& c : cases) {
        const auto name = c.matrix + "-" + c.range;
        SCOPED_TRACE(name);
        // The filter converts to the case's matrix and range, and the tags then declare the same.
        // bt2020nc names only a matrix, so primaries and transfer need names of their own. With
        // -qp 0 libx264 codes without loss, which keeps encoding error out of the source.
        const auto movie =
            makeMovie("colour-" + name + ".mp4",
                      {"-f", "lavfi", "-i", "color=c=0x3050C0:s=64x48:r=25:d=0.4,format=rgb24", "-vf",
                       "scale=out_color_matrix=" + c.matrix + ":out_range=" + c.range + ",format=yuv420p",
                       "-colorspace", c.tag, "-color_primaries", c.tag == "bt2020nc" ? "bt2020" : c.tag,
                       "-color_trc", c.tag == "bt2020nc" ? "bt2020-10" : c.tag, "-color_range", c.range,
                       "-c:v", "libx264", "-qp", "0"});
        auto asset = Asset::load(movie.string());
        ASSERT_TRUE(asset) << asset.error().text;
        const Probe probes[] = {
            {"direct", direct(movie)}, {"still", still(*asset)}, {"export", exported(*asset, name)}};
        for (const auto& p : probes) {
            // Red may lie between 42 and 54. EXPECT rather than ASSERT lets one run report every
            // channel of all three paths.
            EXPECT_NEAR(qRed(p.colour), red, 6) << p.path;
            EXPECT_NEAR(qGreen(p.colour), green, 6) << p.path;
            EXPECT_NEAR(qBlue(p.colour), blue, 6) << p.path;
        }
    }
}
