// FFmpeg's own messages, and those of the coders it drives (x264, the AAC encoder, the muxers), go to the
// program's logging category "halvorin.media" instead of the terminal. Only fatal ones show there unless the
// category is switched on, for example with QT_LOGGING_RULES="halvorin.media.debug=true".
#pragma once

#include <QLoggingCategory>

namespace media {

Q_DECLARE_LOGGING_CATEGORY(mediaLog)

// Installs the route for the whole process. Call once at start-up, before any media work.
void routeLogging();

} // namespace media
