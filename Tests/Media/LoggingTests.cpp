// FFmpeg's messages go to the program's own logging category, never straight to the terminal.
#include <Media/Logging.h>
#include <Media/MovieWriter.h>

#include "../Support/TestSupport.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QLoggingCategory>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

using namespace media;

namespace {

// What the process writes to its standard error while `work` runs.
std::string stderrDuring(const std::function<void()>& work) {
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* capture = std::tmpfile();
    ::dup2(::fileno(capture), 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string said;
    std::rewind(capture);
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture))
        said += char(c);
    std::fclose(capture);
    return said;
}

// One second of picture (x264) and sound (the AAC encoder) into a QuickTime movie.
void writeMovie(const std::string& name) {
    MovieWriter::Settings settings;
    settings.width = 64;
    settings.height = 48;
    settings.sound = AudioEncoding{};
    auto writer = MovieWriter::make((testsupport::scratchDir() / name).string(), settings);
    ASSERT_TRUE(writer) << writer.error().text;
    auto buffer = (*writer)->makeBuffer();
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE((*writer)->append(buffer, i).ok());
    ASSERT_TRUE((*writer)->appendSound(std::vector<float>(48'000 * 2, 0.25f)).ok());
    ASSERT_TRUE((*writer)->finish().ok());
}

QStringList heard;
void hear(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::string(context.category) == "halvorin.media")
        heard << message;
}

} // namespace

TEST(Logging, EncodersTalkToTheProgramsCategoryNotTheTerminal) {
    const int level = av_log_get_level();
    routeLogging();
    EXPECT_EQ(stderrDuring([] { writeMovie("quiet.mov"); }), "");

    // Switched on, the category hears the encoders.
    QLoggingCategory::setFilterRules("halvorin.media.info=true");
    const auto previous = qInstallMessageHandler(hear);
    const auto said = stderrDuring([] { writeMovie("heard.mov"); });
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules({});
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(level);
    EXPECT_EQ(said, "");
    EXPECT_TRUE(heard.filter("libx264").size() > 0) << heard.join("\n").toStdString();
}
