#include <Media/Logging.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstring>

namespace media {

Q_LOGGING_CATEGORY(mediaLog, "halvorin.media", QtCriticalMsg)

namespace {

QtMsgType typeOf(int level) {
    if (level <= AV_LOG_FATAL)
        return QtCriticalMsg;
    if (level <= AV_LOG_WARNING)
        return QtWarningMsg;
    if (level <= AV_LOG_INFO)
        return QtInfoMsg;
    return QtDebugMsg;
}

// Called on whichever thread FFmpeg logs from.
void toCategory(void* context, int level, const char* format, va_list arguments) {
    const QtMsgType type = typeOf(level);
    if (!mediaLog().isEnabled(type))
        return;
    // FFmpeg writes a line in pieces; the prefix belongs only to a line's first piece.
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    std::size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        line[--length] = '\0';
    if (length == 0)
        return;
    QMessageLogger logger(nullptr, 0, nullptr, mediaLog().categoryName());
    switch (type) {
    case QtCriticalMsg:
        logger.critical(mediaLog(), "%s", line);
        break;
    case QtWarningMsg:
        logger.warning(mediaLog(), "%s", line);
        break;
    case QtInfoMsg:
        logger.info(mediaLog(), "%s", line);
        break;
    default:
        logger.debug(mediaLog(), "%s", line);
        break;
    }
}

} // namespace

void routeLogging() {
    // FFmpeg skips the work behind messages below this level; the category decides about the rest.
    av_log_set_level(mediaLog().isDebugEnabled()     ? AV_LOG_DEBUG
                     : mediaLog().isInfoEnabled()    ? AV_LOG_INFO
                     : mediaLog().isWarningEnabled() ? AV_LOG_WARNING
                                                     : AV_LOG_FATAL);
    av_log_set_callback(toCategory);
}

} // namespace media
