// The quality preference over the formats an extractor reports, and what is refused in
// its JSON.
#include <gtest/gtest.h>

#include "download/ExtractorInfo.h"
#include "download/FormatChoice.h"

using namespace download;

namespace {

MediaFormat format(std::string id, int height, std::string vcodec, std::string acodec,
                   std::string ext = "mp4", std::string protocol = "https", double bitrate = 0) {
  MediaFormat f;
  f.Id = std::move(id);
  f.Height = height;
  f.VideoCodec = std::move(vcodec);
  f.AudioCodec = std::move(acodec);
  f.Extension = std::move(ext);
  f.Protocol = std::move(protocol);
  f.Url = "https://example.org/" + f.Id;
  f.Bitrate = bitrate;
  return f;
}

// Renders a choice as "picture+sound extension", or "-" when the choice tests false; for example,
// picture 136 joined to sound 251 in an MP4 gives "136+251 .mp4", and the extension carries its
// leading dot.
std::string chosen(const std::vector<MediaFormat>& formats, int itag, bool isDefault = false) {
  const FormatChoice c = ChooseFormat(formats, itag, isDefault);
  if (!c) return "-";
  return c.Video->Id + (c.Audio ? "+" + c.Audio->Id : std::string()) + " " + c.Extension;
}

}  // namespace

// The case names tie the qualities to heights: itag 18 asks for 360 lines, 22 for 720, 35 for 480
// and 37 for 1080. With isDefault set, the smallest format of 240 lines or more is taken instead.
TEST(FormatChoiceTest, TheItagThenTheHeightWithSoundThenPictureJoinedToTheBestSound) {
  // An HTML5 page: codecs unknown, heights known.
  const std::vector<MediaFormat> html5 = {format("360p", 360, "", ""), format("720p", 720, "", "")};
  // What the video service serves today: 18 progressive, the rest picture-only or sound-only.
  const std::vector<MediaFormat> service = {
      format("18", 360, "avc1.42001E", "mp4a.40.2"),
      format("134", 360, "avc1.4d401e", "none", "mp4", "https"),
      format("136", 720, "avc1.4d401f", "none"),
      format("247", 720, "vp9", "none", "webm"),
      format("140", 0, "none", "mp4a.40.2", "m4a", "https", 129),
      format("251", 0, "none", "opus", "webm", "https", 135),
  };
  // These are streamed playlists with both codecs. [HQ35] finds 900 at 480 lines, while the
  // default takes 300, the smallest at 240 lines or more.
  const std::vector<MediaFormat> hls = {
      format("300", 240, "avc1.42c015", "mp4a.40.2", "mp4", "m3u8_native"),
      format("900", 480, "avc1.42c01e", "mp4a.40.2", "mp4", "m3u8_native"),
  };
  // Within 10 % of the height: 392 lines pass for 360, 400 do not.
  const std::vector<MediaFormat> near = {format("a", 392, "", ""), format("b", 400, "", "")};
  // 144 lines is under the 240-line floor of the default, so the default finds nothing here.
  const std::vector<MediaFormat> low = {format("small", 144, "", "")};
  // The table holds references to the vectors above, which live until the end of the test, so
  // every case reads them intact. In the service case for [HQ22], 136 and 247 both have 720 lines
  // of picture only; 136 is expected, joined to 251, whose bitrate of 135 beats 140's 129. For
  // near, 10 % of 360 is 36, so up to 396 lines pass: 392 does and 400 does not. For 480 lines,
  // neither height reaches 432.
  const struct {
    const char* name;
    const std::vector<MediaFormat>& formats;
    int itag;
    bool isDefault;
    const char* expected;
  } cases[] = {
      {"html5 [HQ18]", html5, 18, false, "360p .mp4"},
      {"html5 [HQ22]", html5, 22, false, "720p .mp4"},
      {"html5 [HQ35] has no 480 lines", html5, 35, false, "-"},
      {"html5 default: smallest of 240 lines or more", html5, 5, true, "360p .mp4"},
      {"service: the itag itself", service, 18, false, "18 .mp4"},
      {"service [HQ22]: 720 picture-only with the best sound", service, 22, false, "136+251 .mp4"},
      {"service [HQ37]: no 1080 lines", service, 37, false, "-"},
      {"hls [HQ35]", hls, 35, false, "900 .mp4"},
      {"hls default", hls, 5, true, "300 .mp4"},
      {"near [HQ18]", near, 18, false, "a .mp4"},
      {"near [HQ35]", near, 35, false, "-"},
      {"only 144 lines: no default", low, 5, true, "-"},
  };
  // SCOPED_TRACE names the failing case, since one table drives every expectation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chosen(c.formats, c.itag, c.isDefault), c.expected);
  }
}

// One file of unknown height and unknown codecs answers every quality, including the default,
// which is tested only with itag 5.
TEST(FormatChoiceTest, FormatsWithoutHeightsGiveTheirBestCompleteOneToEveryQuality) {
  // A feed's enclosure or a direct link: one file whose height nobody measured.
  const std::vector<MediaFormat> direct = {format("mp4", 0, "", "")};
  // isDefault is true only for itag 5, matching the first test's use of 5 as the default.
  for (int itag : {5, 18, 22, 37}) EXPECT_EQ(chosen(direct, itag, itag == 5), "mp4 .mp4") << itag;
  // A sound-only file is no video.
  EXPECT_EQ(chosen({format("a", 0, "none", "mp4a.40.2", "m4a")}, 18), "-");
}

// The expected containers follow from the codecs: a matching pair keeps MP4 or WebM, a mixed pair
// falls to MKV, and empty codecs give MP4.
TEST(FormatChoiceTest, StreamedFormatsGoIntoAContainerTheirCodecsFit) {
  const struct {
    const char* video;
    const char* audio;
    const char* expected;
  } cases[] = {
      {"avc1.64001f", "mp4a.40.2", ".mp4"}, {"vp9", "opus", ".webm"},
      {"vp8", "vorbis", ".webm"},           {"vp9", "mp4a.40.2", ".mkv"},
      {"avc1.4d401f", "vorbis", ".mkv"},    {"", "", ".mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.video) + " + " + c.audio);
    // Both pieces carry the segmented protocol, and each has "none" for the codec it lacks, so
    // only the codecs decide the container.
    const MediaFormat v = format("v", 720, c.video, "none", "mp4", "http_dash_segments");
    const MediaFormat a = format("a", 0, "none", c.audio, "m4a", "http_dash_segments");
    EXPECT_EQ(StreamedExtension(v, &a), c.expected);
  }
  // A progressive file keeps the container the site serves.
  const FormatChoice c = ChooseFormat({format("x", 360, "", "", "webm")}, 18, false);
  // This is asserted first, so the field reads below never run on an empty choice.
  ASSERT_TRUE(c);
  EXPECT_EQ(c.Extension, ".webm");
  EXPECT_FALSE(c.Streamed());
}

TEST(FormatChoiceTest, AChoiceKeepsWhatItChoseWhenItsListIsFilledAgain) {
  // The run chooses from one extraction's formats; the next extraction (a retry, the next
  // entry) fills the same list while the choice is still read for labels and pieces.
  std::vector<MediaFormat> formats = {
      format("18", 360, "avc1.42001E", "mp4a.40.2"),
      format("136", 720, "avc1.4d401f", "none"),
      format("140", 0, "none", "mp4a.40.2", "m4a", "https", 129),
  };
  const struct {
    const char* name;
    int itag;
    const char* expected;  // picture, sound, the picture's address, streamed
  } cases[] = {
      {"one file", 18, "18 - https://example.org/18 plain"},
      {"a picture joined to a sound", 22, "136 140 https://example.org/136 streamed"},
  };
  std::vector<FormatChoice> choices;
  for (const auto& c : cases) choices.push_back(ChooseFormat(formats, c.itag, false));
  for (MediaFormat& f : formats) f = format("other", 144, "vp9", "opus", "webm", "m3u8_native");
  for (size_t i = 0; i < choices.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const FormatChoice& c = choices[i];
    // This is asserted first, so that Video is not dereferenced on an empty choice.
    ASSERT_TRUE(c);
    EXPECT_EQ(c.Video->Id + " " + (c.Audio ? c.Audio->Id : std::string("-")) + " " + c.Video->Url +
                  (c.Streamed() ? " streamed" : " plain"),
              cases[i].expected);
  }
}

// Five formats are refused: a file: address, a javascript: address, a header value holding CR/LF,
// a file: manifest_url, and an extension containing "../". An uppercase "HTTPS" scheme is still
// kept.
TEST(ExtractorJsonTest, OnlyWebAddressesAndHeadersWithoutLineBreaksAreKept) {
  const std::string json = R"json({
    "title": "A \"clip\"",
    "formats": [
      {"format_id": "local", "url": "file:///etc/passwd", "ext": "mp4", "height": 360},
      {"format_id": "js", "url": "javascript:alert(1)", "ext": "mp4", "height": 360},
      {"format_id": "crlf", "url": "https://example.org/v.mp4", "ext": "mp4", "height": 360,
       "http_headers": {"X-A": "1\r\nX-Injected: 2"}},
      {"format_id": "manifest", "url": "https://example.org/v.m3u8", "protocol": "m3u8_native",
       "manifest_url": "file:///tmp/master.m3u8", "ext": "mp4", "height": 360},
      {"format_id": "slash", "url": "https://example.org/v.mp4", "ext": "../mp4"},
      {"format_id": "good", "url": "HTTPS://example.org/ok.mp4", "ext": "mp4", "height": 720,
       "vcodec": "avc1", "acodec": "none", "filesize": 1234, "tbr": 900.5,
       "http_headers": {"User-Agent": "UA", "Referer": "https://example.org/page"}}
    ]
})json";
  ExtractedInfo info;
  std::string error;
  ASSERT_TRUE(ParseExtractorJson(json, info, error)) << error;
  EXPECT_EQ(info.Title, "A \"clip\"");
  // With no "_type" in the answer, it is not a playlist.
  EXPECT_FALSE(info.Playlist);
  ASSERT_EQ(info.Formats.size(), 1u);
  const MediaFormat& f = info.Formats[0];
  EXPECT_EQ(f.Id, "good");
  EXPECT_EQ(f.Height, 720);
  // An acodec of "none" means no sound, while vcodec "avc1" counts as picture.
  EXPECT_FALSE(f.HasAudio());
  EXPECT_TRUE(f.HasVideo());
  EXPECT_EQ(f.Size, 1234);
  EXPECT_DOUBLE_EQ(f.Bitrate, 900.5);
  // Both headers of the kept format survive, since neither value holds a line break.
  ASSERT_EQ(f.Headers.size(), 2u);
  // Each refusal text must contain the refused format's id; the loop below checks this by
  // substring.
  EXPECT_EQ(info.Refused.size(), 5u);
  for (const char* id : {"local", "js", "crlf", "manifest", "slash"}) {
    bool named = false;
    for (const std::string& r : info.Refused) named = named || r.find(id) != std::string::npos;
    EXPECT_TRUE(named) << id;
  }
}

// Entry B, with its ftp: address, is the one refusal; the third entry, which has no title, is
// still kept.
TEST(ExtractorJsonTest, PlaylistsDirectFilesAndBrokenAnswers) {
  ExtractedInfo info;
  std::string error;
  ASSERT_TRUE(ParseExtractorJson(R"({"_type": "playlist", "title": "Feed", "entries": [
      {"_type": "url", "url": "http://127.0.0.1:1/a.mp4", "title": "A"},
      {"_type": "url", "url": "ftp://127.0.0.1/b.mp4", "title": "B"},
      {"_type": "url", "url": "https://127.0.0.1:1/c.mp4"}]})",
                                 info, error));
  // "_type": "playlist" marks the answer as a playlist.
  EXPECT_TRUE(info.Playlist);
  ASSERT_EQ(info.Entries.size(), 2u);
  EXPECT_EQ(info.Entries[0].Title, "A");
  EXPECT_EQ(info.Entries[1].Url, "https://127.0.0.1:1/c.mp4");
  EXPECT_EQ(info.Refused.size(), 1u);

  // One format given at the top level only.
  ASSERT_TRUE(ParseExtractorJson(
      R"({"title": "T", "url": "http://h/x.webm", "ext": "webm", "format_id": "0"})", info, error));
  // A top-level url, ext and format_id with no "formats" array become a single format.
  ASSERT_EQ(info.Formats.size(), 1u);
  EXPECT_EQ(info.Formats[0].Extension, "webm");

  // Each broken text must fail with a message. The same info is reused across calls, and error is
  // cleared each time so that an earlier message cannot satisfy the check.
  for (const char* broken : {"", "not json", "[1, 2]", "{\"title\": ", "null"}) {
    SCOPED_TRACE(broken);
    error.clear();
    EXPECT_FALSE(ParseExtractorJson(broken, info, error));
    EXPECT_FALSE(error.empty());
  }
}

// The scheme is matched without regard to case; a host is required; and spaces, CR/LF and any
// scheme but http or https are rejected.
TEST(ExtractorJsonTest, WebAddresses) {
  for (const char* yes : {"http://a", "https://a.b/c?d", "HTTP://A:8080/"})
    EXPECT_TRUE(IsWebAddress(yes)) << yes;
  for (const char* no : {"", "http://", "http:///x", "file:///etc/passwd", "ftp://a/b", "//a/b",
                         "a.b/c", "https://a/b c", "javascript:x", "http://a\r\nb"})
    EXPECT_FALSE(IsWebAddress(no)) << no;
}
