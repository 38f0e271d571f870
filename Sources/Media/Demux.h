// Opening a source for one reader: a demuxer with the protocol rules of Asset, and a decoder for one stream.
#pragma once

#include <Media/FFmpeg.h>
#include <Media/MediaError.h>

#include <string>

namespace media {

// A local path is opened as a plain file (never as a protocol or device name); http and https URLs over the
// network protocols only. Stream info is found before returning, unless `onlyStream` names a stream whose
// container header already says all a decoder needs (a reader of one stream of a probed asset): probing
// decodes every stream, which costs more than reading a short movie's sound.
Result<InputPtr> openInput(const std::string& path, int onlyStream = -1);

// A decoder for `stream`, with `threads` threads (0: as many as the machine has).
Result<CodecPtr> openDecoder(const std::string& path, const AVStream* stream, int threads = 0);

bool isNetworkURL(const std::string& path);

} // namespace media
