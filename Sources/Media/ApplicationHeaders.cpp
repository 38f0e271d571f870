// Every engine header the application includes, and nothing else: none of them may bring FFmpeg along.
#include <Media/Affine.h>
#include <Media/Asset.h>
#include <Media/AudioReader.h>
#include <Media/Capture.h>
#include <Media/Composition.h>
#include <Media/CopyPlanner.h>
#include <Media/ExportSession.h>
#include <Media/FileType.h>
#include <Media/ImageGenerator.h>
#include <Media/MediaError.h>
#include <Media/PartialFile.h>
#include <Media/PitchAlgorithm.h>
#include <Media/PlaybackClock.h>
#include <Media/PlaybackEngine.h>
#include <Media/PlaybackSource.h>
#include <Media/Player.h>
#include <Media/PlayerItem.h>
#include <Media/QuickTimeBoxes.h>
#include <Media/SoundOutput.h>
#include <Media/Time.h>
#include <Media/VideoComposition.h>

// Every FFmpeg header includes libavutil's version or attributes header, but for the dictionary's.
#if defined(AVUTIL_VERSION_H) || defined(AVUTIL_ATTRIBUTES_H) || defined(AVUTIL_AVUTIL_H) ||                 \
    defined(AVUTIL_DICT_H)
#error "an engine header that the application includes brings FFmpeg along"
#endif
