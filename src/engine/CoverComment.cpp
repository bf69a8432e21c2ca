/*
 * Turns an input stream's attached JPEG or PNG picture into a picture block: a run of big-endian
 * 32-bit fields, the MIME text and the picture bytes, encoded as base64 text. KeepsCoverAsComment
 * picks the muxers that need this, by their short name.
 */
#include "engine/CoverComment.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/base64.h>
}

namespace engine {
namespace {

// Most significant byte first, so the value 3 is pushed as 00 00 00 03.
void PutBigEndian(std::vector<uint8_t>& block, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) block.push_back(static_cast<uint8_t>(value >> shift));
}

void PutBytes(std::vector<uint8_t>& block, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  block.insert(block.end(), bytes, bytes + size);
}

}  // namespace

bool KeepsCoverAsComment(const AVOutputFormat* format) {
  for (const char* name : {"ogg", "oga", "opus", "spx"})
    if (std::strcmp(format->name, name) == 0) return true;
  return false;
}

std::string CoverPictureComment(const AVStream* cover) {
  const AVCodecParameters* picture = cover->codecpar;
  const char* mime = picture->codec_id == AV_CODEC_ID_MJPEG ? "image/jpeg"
                     : picture->codec_id == AV_CODEC_ID_PNG ? "image/png"
                                                            : nullptr;
  const AVPacket& bytes = cover->attached_pic;
  if (!mime || !bytes.data || bytes.size <= 0) return {};
  // A picture of several megabytes makes a comment header players choke on.
  if (bytes.size > 16 * 1024 * 1024) return {};

  std::vector<uint8_t> block;
  PutBigEndian(block, 3);  // the front cover
  PutBigEndian(block, static_cast<uint32_t>(std::strlen(mime)));
  PutBytes(block, mime, std::strlen(mime));
  PutBigEndian(block, 0);  // no description
  // An unknown or negative width or height is written as 0.
  PutBigEndian(block, static_cast<uint32_t>(picture->width > 0 ? picture->width : 0));
  PutBigEndian(block, static_cast<uint32_t>(picture->height > 0 ? picture->height : 0));
  PutBigEndian(block, 24);  // bits per pixel
  PutBigEndian(block, 0);   // not an indexed picture
  PutBigEndian(block, static_cast<uint32_t>(bytes.size));
  PutBytes(block, bytes.data, static_cast<size_t>(bytes.size));

  // AV_BASE64_SIZE counts the terminating zero, so the string is allocated one character longer
  // than the text.
  std::string text(AV_BASE64_SIZE(block.size()), '\0');
  if (!av_base64_encode(text.data(), static_cast<int>(text.size()), block.data(),
                        static_cast<int>(block.size())))
    return {};
  // The string is cut back to the text before that terminating zero.
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace engine
