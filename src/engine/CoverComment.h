#pragma once
// A cover picture as a Vorbis comment. Ogg files (Vorbis, Opus, Speex) keep their cover in a
// METADATA_BLOCK_PICTURE comment rather than as a picture stream, which the Ogg writer
// refuses. Plain C++ over the codec libraries.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace engine {

// Whether `format` writes its tags as Vorbis comments in Ogg.
bool KeepsCoverAsComment(const AVOutputFormat* format);

// The comment's value for an input's cover picture: a FLAC picture block (front cover, its
// MIME type, size and bytes) in base64. Empty when the picture is neither JPEG nor PNG or
// carries no bytes.
std::string CoverPictureComment(const AVStream* cover);

}  // namespace engine
