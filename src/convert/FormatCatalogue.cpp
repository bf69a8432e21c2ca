/*
 * Defines the fixed table of 25 output formats, grouped as 9 video, 8 device and 8 audio rows,
 * each with its extension and its ordered preset texts, together with the lookups over that table.
 * A format is found by class and code through the offsets in kClassStart, by its name ignoring
 * letter case, or from the settings' current class and that class's stored code. A row's position
 * doubles as the index into the settings' preset table, which the static_assert keeps the same
 * length. Every lookup answers nullptr, -1, 0 or an empty string for out-of-range input instead of
 * failing.
 */
#include "convert/FormatCatalogue.h"

#include <algorithm>
#include <cctype>

namespace convert {
namespace {

// Preset texts in list order; the index in each list is the stored preset index. Some texts
// keep their historical spelling and blanks, since users know them by these exact texts.
constexpr std::string_view kAVIPresets[] = {
    "高清720p视频: MPEG4 (DivX, XviD), 4500 kbps; 音频: MP3, 192 kbps",
    "高清1080p视频: H.264/AVC, 4200 kbps; 音频: MP3, 256 kbps",
    "视频: MPEG4 (DivX, XviD), 2500 kbps, 原始; 音频: MP3, 256 kbps",
    "视频: MPEG4 (DivX, XviD), 1500 kbps, 原始; 音频: MP3, 192 kbps",
    "视频: MPEG4 (DivX, XviD), 768 kbps, 原始; 音频: MP3, 96 kbps",
    "视频: MPEG4 (DivX, XviD), 2500 kbps, 720x540; 音频: MP3, 256 kbps",
    "视频: MPEG4 (DivX, XviD), 1500 kbps, 512x384; 音频: MP3, 192 kbps",
    "视频: MPEG4 (DivX, XviD), 768 kbps, 320x240; 音频: MP3, 96 kbps",
    "视频: H.264/AVC, 1200 kbps; : MP3, 192 kbps",
    "视频: H.264/AVC, 768 kbps; 音频: MP3, 96 kbps",
    "黑莓81xx - (MPEG4, 560 kbps, 320x240)",
    "黑莓8xxx - (MPEG4, 420 kbps, 240x180)",
    "爱可视AV500/700; 4系列 (704,604,504,404) - (MPEG4, 1800 kbps, 原始)",
    "爱可视AV500/700; 4系列 (704,604,504,404) - (MPEG4, 900 kbps, 480x272)",
    "创新Zen Vision W - (MPEG4, 1800 kbps, 720x480)",
    "创新Zen Vision - (MPEG4, 1200 kbps, 640x480)",
    "创新Zen Vision M - (MPEG4, 720 kbps, 320x240)",
    "爱普生P3000/P4500/P5000 - (MPEG4, 2 mbps, 720x480, 30 fps)",
    "艾利和U20(Clix) - (MPEG4, 320 kbps, 320x240, 15 fps)",
    "艾利和U10 Clix - (MPEG4, 560 kbps, 320x240, 15 fps)",
    "爱欧迪X5 - 优化硬件 - (MPEG4, 600 kbps, 160x120, 15 fps)",
    "Nindendo Wii剪辑",
    "高质量 - (MPEG4, 640x480; MP3, 128kbps)",
    "普通质量 - (MPEG4, 320x240; MP3, 96kbps)",
    "谷歌视频",
    "YouTube视频",
    "Myspace视频",
    "视频: DivX; 音频: MP3, 192 kbps",
    "视频: 未压缩, 原始; 音频: PCM",
};
// The stored preset index is a position in these lists, so new texts belong at the end; inserting
// or reordering would make a stored index pick a different preset.
constexpr std::string_view kMP4Presets[] = {
    "苹果iPod - (H.264, 320x240)",
    "苹果iPod - (H.264, 640x480)",
    "苹果iPod - (MPEG4, 320x240)",
    "苹果iPhone/iTouch - (H.264,640x420)",
    "微软XBox360 - 普通高清质量 480p - (H.264, 29.97 fps, 848x480)",
    "索尼PS3 - 普通高清质量 480p - (H.264, 29.97 fps, 848x480)",
    "索尼PS3 - 普通高清质量 480p, Surround - (H.264, 29.97 fps, 848x480)",
    "索尼PSP - 普通 - (H.264, 29.97 fps, 368x208)",
    "索尼PSP - 高分辨率 - (H264, 29.97 fps, 480x272)",
    "爱普生P2000/P4000 - 高质量 - (MPEG4, 640x480)",
    "爱普生P2000/P4000 - 经济质量 - (MPEG4, 320x240)",
    "爱普生P3000/P4500/P5000 - 最佳质量 - (MPEG4, 720x480)",
    "手机 - 标准质量 - (MPEG4, 176x144, 15 fps)",
    "手机 - 经济质量 - (MPEG4, 128x96, 12 fps)",
    "PC - 高质量 - (MPEG4, 2500 kbps, 原始大小, 25 fps)",
    "PC - 标准质量 - (MPEG4, 1200 kbps, 原始大小, 25 fps)",
    "PC - 经济质量 - (MPEG4, 700 kbps, 原始大小, 25 fps)",
    "高质量 - (MPEG4, 640x480; MPEG2/4 音频, 128kbps)",
    "普通质量 - (MPEG4, 320x240; MPEG2/4 音频, 96kbps)",
};
constexpr std::string_view kFLVPresets[] = {
    "FLV - 最佳质量 - (H.264, 1200 kbps, 原始; MP3, 160 kbps)",
    "FLV - 普通质量 - (H.264, 920 kbps, 原始大小, 20 fps; MP3, 112 kbps)",
    "FLV - 最优质量 - (H.263, 780 kbps, 352x288, 15 fps; MP3, 64 kbps)",
    "FLV - 低质量 - (H.263, 640 kbps, 320x240, 15 fps; MP3, 48 kbps)",
    "FLV - 最低质量 - (H.263, 480 kbps, 176x144, 15 fps; MP3, 24 kbps)",
};
constexpr std::string_view kSWFPresets[] = {
    "SWF - 最佳质量 - (H.263, Original; MP3, 160 kbps)",
    "SWF - 普通质量 - (H.263, 920 kbps, 原始大小, 20 fps; MP3, 112 kbps)",
    "SWF - 最优质量 - (H.263, 780 kbps, 352x288, 15 fps; MP3, 64 kbps)",
    "SWF - 低质量 - (H.263, 640 kbps, 320x240, 15 fps; MP3, 48 kbps)",
    "SWF - 最低质量 - (H.263, 480 kbps, 176x144, 15 fps; MP3, 24 kbps)",
};
constexpr std::string_view kMPEGPresets[] = {
    "高清1080p视频 - (MPEG2, 15000 kbps, 1920x1080, 29.97 fps)",
    "高清720p视频 - (MPEG2, 9000 kbps, 1280x720, 29.97 fps)",
    "DVD NTSC兼容 - (MPEG2, 4000 kbps, 720x480, 29.97 fps)",
    "DVD PAL兼容 - (MPEG2, 4000 kbps, 720x576, 25 fps)",
    "视频: MPEG1, 4000 kbps, 原始大小, 29.97 fps; 音频: 224 kbps",
    "Video: MPEG2, 4000 kbps, 原始大小, 29.97 fps; 音频: 224 kbps",
    "创新ZEN Vision W - 最佳质量 - (MPEG1, 1150 kbps, 720x480, 29.97 fps)",
    "创新ZEN Vision - 标准质量 - (MPEG1, 860 kbps, 480x360, 29.97 fps)",
    "普通质量 - (MPEG1, 780 kbps, 320x240, 29.97 fps)",
    "爱普生P3000/P4500/P5000 - (MPEG2, 2000 kbps, 720x480, 30 fps)",
    "SVCD NTSC兼容 - (MPEG2, 2376 kbps, 480x480, 29.97 fps)",
    "SVCD PAL兼容 - (MPEG2, 2376 kbps, 480x576, 25 fps)",
    "VCD NTSC兼容 - (MPEG1, 1150 kbps, 352x240, 29.97 fps)",
    "VCD PAL兼容 - (MPEG1, 1150 kbps, 352x288, 25 fps)",
};
constexpr std::string_view kRMPresets[] = {
    "RM - 最佳质量 - (1024 kbps, 原始)", "RM - 普通质量 - (750 kbps, 原始)",
    "RM - 最优质量 - (512 kbps, 原始)",  "RM - 低质量  - (256 kbps, 原始)",
    "RM - 最低质量  - (128 kbps, 原始)",
};
constexpr std::string_view kWMVPresets[] = {
    "高清1080p视频: WMV 9, 9000 kbps; 音频: WMA Pro, 384kbps",
    "高清720p视频: WMV 9, 7000 kbps; 音频: WMA Pro, 384kbps",
    "微软Zune - 最佳质量 - (1112 kbps, 320x240, 25 fps)",
    "普通质量 - (568 kbps, 320x240, 25 fps)",
    "掌上PC/PDA视频",
    "爱可视AV500/700; 4系列 (704,604,504,404) - 提供最高质量",
    "爱可视AV500/700; 4系列 (704,604,504,404) - 好质量",
    "爱可视AV500/700; 4系列 (704,604,504,404) - 低质量",
    "创新ZEN Vision W - 最高可用质量",
    "创新ZEN Vision - 好质量",
    "创新ZEN Vision M - 普通质量",
    "爱普生多媒体存储查看器P3000/P5000",
    "SanDisk Sansa View",
    "Palm Treo系列",
    "HP iPaq系列",
    "Windows媒体视频9高质量",
    "Windows媒体视频9标准质量",
    "Windows媒体视频9低质量",
};
constexpr std::string_view kMOVPresets[] = {
    "苹果电视 - 最佳质量 - (H.264, 原始; MP2/4 (AAC), 320 kbps)",
    "Quick Time - 高清480p质量 - (H.264, 848x480; MP2/4 (AAC), 320 kbps)",
    "Quick Time - DVD质量 - (H.264, 720x576; MP2/4 (AAC), 320 kbps)",
    "Quick Time - 照片质量 - (照片 Jpeg, 原始; MP3, 256 kbps)",
    "Quick Time - 最优质量 - (H.263, 352x288; MP3, 128 kbps)",
    "Quick Time - 最高可用质量 - (MPEG4, 原始; MP3, 192 kbps)",
    "Quick Time - 标准质量 - (H.263, 176x144; MP3, 128 kbps)",
    "Quick Time - 平衡质量 - (MPEG4, 原始; MP3, 96 kbps)",
    "Quick Time - 经济质量 - (索伦森视频; MP3, 96 kbps)",
    "Quick Time - 经济质量 - (索伦森视频; IMA ADPCM)",
};
constexpr std::string_view k3GPPresets[] = {
    "3GPP - 扩展移动支持 - (H.263, 240 kbps, 176x144, 12 fps; AMR)",
    "3GPP - 移动高可用质量 - (MPEG4, 104 kbps, 176x144, 15 fps; AAC)",
    "3GPP - 移动标准质量 - (MPEG4, 64 kbps, 176x144, 12 fps; AMR)",
    "3GPP - 移动平衡质量 - (H.263, 140 kbps, 128x96, 10 fps; AMR)",
    "3GPP - 移动最小尺寸与音频 - (MPEG4, 44 kbps, 128x96, 10 fps; AMR)",
};
constexpr std::string_view kiPodPresets[] = {
    "iPod最高质量 (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "iPod Touch高质量 (H264, 30 fps, 480x320, 2500 kbps; AAC - 160 kbps) ",
    "iPod Touch标准质量 (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "iPod Touch经济质量 (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps) ",
    "iPod经典高质量 (H264, 30 fps, 320x240, 2500 kbps; AAC - 160 kbps)",
    "iPod经典标准质量 (H264, 24 fps, 320x240, 1000 kbps; AAC - 128 kbps)",
    "iPod经典经济质量 (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
    "iPod Nano高质量 (H264, 30 fps, 320x240, 2500 kbps; AAC - 160 kbps)",
    "iPod Nano标准质量 (H264, 24 fps, 320x240, 1000 kbps; AAC - 128 kbps)",
    "iPod Nano经济质量 (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};
constexpr std::string_view kiPhonePresets[] = {
    "iPhone高质量 (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "iPhone标准质量 (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "iPhone经济质量 (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};
constexpr std::string_view kAppleTVPresets[] = {
    "AppleTV高质量 (H264, 24 fps, 1280x720, 5000 kbps; AAC - 160 kbps)",
    "AppleTV标准质量 (H264, 24 fps, 720x540, 2000 kbps; AAC - 128 kbps)",
    "AppleTV经济质量 (H264, 24 fps, 480x360, 1000 kbps; AAC - 128 kbps)",
};
constexpr std::string_view kPSPPresets[] = {
    "PSP最高质量 (H264, 30 fps, 480x272, 1500 kbps; AAC - 160 kbps)",
    "PSP最佳质量 (H264, 24 fps, 368x208, 1000 kbps; AAC - 128 kbps)",
    "PSP经济质量 (H264, 15 fps, 368x208, 500 kbps; AAC - 128 kbps)",
};
constexpr std::string_view kBlackBerryPresets[] = {
    "黑莓高质量 (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "黑莓标准质量 (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "黑莓经济质量 (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};
constexpr std::string_view kMobilePhonePresets[] = {
    "移动MP4高质量 (MPEG4, 15 fps, 320x240, 600 kbps; AAC - 192 kbps)",
    "移动MP4标准质量 (MPEG4, 15 fps, 176x144, 256 kbps; AAC - 128 kbps)",
    "移动MP4平衡质量 (MPEG4, 12 fps, 176x144, 146 kbps; AAC - 96 kbps)",
    "移动MP4经济质量 (MPEG4, 10 fps, 128x96, 119 kbps; AAC - 64 kbps)",
};
constexpr std::string_view kiPadPresets[] = {
    "iPad高质量 (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "iPad标准质量 (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "iPad经济质量 (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};
constexpr std::string_view kAndroidPresets[] = {
    "Android高质量 (H264, 30 fps, 640x480, 2500 kbps; AAC - 160 kbps)",
    "Android标准质量 (H264, 24 fps, 480x320, 1300 kbps; AAC - 128 kbps)",
    "Android经济质量 (H264, 15 fps, 320x240, 500 kbps; AAC - 128 kbps)",
};
constexpr std::string_view kWAVPresets[] = {
    "手机 - PCM: 11025 Hz, 单声道, 16 bits",
    "AM收音机质量 - PCM: 22050 Hz, 单声道, 16 bits",
    "FM收音机质量 - PCM: 22050 Hz, 立体声, 24 bits",
    "高保真质量 - PCM: 48000Hz, 立体声, 32 bits",
    "未压缩 (CD音质)",
};
constexpr std::string_view kMP3Presets[] = {
    "手机 - MP3: 44100 Hz, 立体声, 112 kbps",
    "媒体播放器 - MP3: 48000 Hz, 立体声, 128 kbps",
    "普通质量 - MP3: 48000 Hz, 立体声, 256 kbps",
    "最好质量 - MP3: 48000 Hz, 立体声, 320 kbps",
};
constexpr std::string_view kWMAPresets[] = {
    "媒体播放器最佳质量", "媒体播放器经济质量", "掌上电脑/PDA的普通质量",
    "PC普通质量",         "WMA Losslesss音频",
};
constexpr std::string_view kOGGPresets[] = {
    "电话质量 - Ogg格式: 质量 - 4.97; 11025 Hz, 单声道",
    "AM收音机质量 - Ogg格式: 质量 - 4.97; 22050 Hz, 单声道",
    "FM收音机质量 - Ogg格式: 质量 - 4.97; 22050 Hz, 立体声",
    "CD质量 - Ogg格式: 质量 - 4.97; 44100 Hz, 立体声",
    "高保真质量 - Ogg格式: 质量 - 8.05; 48000 Hz, 立体声",
};
constexpr std::string_view kAACPresets[] = {
    "手机 - MPEG2/4 LC: 16000 Hz, 单声道, 96 kbps",
    "AM质量 - MPEG2/4 LC: 22500 Hz, 单声道, 112 kbps",
    "FM质量 - MPEG2/4 LC: 22500 Hz, 立体声, 224 kbps",
    "CD质量 - MPEG2/4 LC: 44100 Hz, 立体声, 256 kbps",
    "高保真质量 - MPEG2/4 LC: 48000 Hz, 立体声, 256 kbps",
};
constexpr std::string_view kM4APresets[] = {
    "普通质量 - MPEG2/4 LC: 44100 Hz, 立体声, 96 kbps",
    "最好质量 - MPEG2/4 LC: 48000 Hz, 立体声, 256 kbps",
};
// Each text's position equals the level number it names, 0 to 8, so index 5 is the one marked as
// the default.
constexpr std::string_view kFLACPresets[] = {
    "压缩级别0",        "压缩级别1", "压缩级别2", "压缩级别3", "压缩级别4",
    "压缩级别5 (默认)", "压缩级别6", "压缩级别7", "压缩级别8",
};
constexpr std::string_view kMP2Presets[] = {
    "手机 - MPEG层-2: 22050 Hz, 单声道, 96 kbps",
    "AM质量 - MPEG层-2: 22050 Hz, 单声道, 112 kbps",
    "FM质量 - MPEG层-2: 22050 Hz, 立体声, 128 kbps",
};

// Rows must follow class order and, within a class, code order, with each code equal to its offset
// from the class's start: CatalogueIndex finds a row as kClassStart[class] + code and never reads
// the code field. Every device row writes ".mp4". Each span takes its array's length, so
// PresetCount follows the list.
const std::array<FormatInfo, kFormatCount> kCatalogue = {{
    {fcVideo, vfAVI, "AVI", "ButtonFormatAVI", "AVI", ".avi", kAVIPresets},
    {fcVideo, vfMP4, "MP4", "ButtonFormatMP4", "MP4", ".mp4", kMP4Presets},
    {fcVideo, vfFLV, "FLV", "ButtonFormatFLV", "FLV", ".flv", kFLVPresets},
    {fcVideo, vfSWF, "SWF", "ButtonFormatSWF", "SWF", ".swf", kSWFPresets},
    {fcVideo, vfMPEG, "MPEG", "ButtonFormatMPEG", "MPEG", ".mpg", kMPEGPresets},
    {fcVideo, vfRM, "RM", "ButtonFormatRM", "RM", ".rm", kRMPresets},
    {fcVideo, vfWMV, "WMV", "ButtonFormatWMV", "WMV", ".wmv", kWMVPresets},
    {fcVideo, vfMOV, "MOV", "ButtonFormatMOV", "MOV", ".mov", kMOVPresets},
    {fcVideo, vf3GP, "3GP", "ButtonFormat3GP", "3GP", ".3gp", k3GPPresets},
    {fcDevice, dfiPod, "iPod", "ButtonFormatiPod", "IPOD", ".mp4", kiPodPresets},
    {fcDevice, dfiPhone, "iPhone", "ButtonFormatiPhone", "IPHONE", ".mp4", kiPhonePresets},
    {fcDevice, dfAppleTV, "AppleTV", "ButtonFormatAppleTV", "APPLETV", ".mp4", kAppleTVPresets},
    {fcDevice, dfPSP, "PSP", "ButtonFormatPSP", "PSP", ".mp4", kPSPPresets},
    {fcDevice, dfBlackBerry, "BlackBerry", "ButtonFormatBlackBerry", "BLACKBERRY",
     ".mp4", kBlackBerryPresets},
    {fcDevice, dfMobilePhone, "MobilePhone", "ButtonFormatMobilePhone", "MOBILEPHONE",
     ".mp4", kMobilePhonePresets},
    {fcDevice, dfiPad, "iPad", "ButtonFormatiPad", "IPAD", ".mp4", kiPadPresets},
    {fcDevice, dfAndroid, "Android", "ButtonFormatAndroid", "ANDROID", ".mp4", kAndroidPresets},
    {fcAudio, afWAV, "WAV", "ButtonFormatWAV", "WAV", ".wav", kWAVPresets},
    {fcAudio, afMP3, "MP3", "ButtonFormatMP3", "MP3", ".mp3", kMP3Presets},
    {fcAudio, afWMA, "WMA", "ButtonFormatWMA", "WMA", ".wma", kWMAPresets},
    {fcAudio, afOGG, "OGG", "ButtonFormatOGG", "OGG", ".ogg", kOGGPresets},
    {fcAudio, afAAC, "AAC", "ButtonFormatAAC", "AAC", ".aac", kAACPresets},
    {fcAudio, afM4A, "M4A", "ButtonFormatM4A", "M4A", ".m4a", kM4APresets},
    {fcAudio, afFLAC, "FLAC", "ButtonFormatFLAC", "FLAC", ".flac", kFLACPresets},
    {fcAudio, afMP2, "MP2", "ButtonFormatMP2", "MP2", ".mp2", kMP2Presets},
}};

// Start row of each class, plus the end of the table as a fourth entry, so that the difference of
// neighbours is a class's size: video covers rows 0-8, device 9-16 and audio 17-24.
constexpr int kClassStart[kFormatClassCount + 1] = {0, 9, 17, 25};

// Byte-wise comparison whose length check comes first, so std::equal never reads past the end of
// b.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The unsigned char cast is needed because std::tolower is undefined for negative
           // values other than EOF, which the bytes of non-ASCII text would be as plain char.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Guarantees that indexing app::kOutputPresetSettings by Row() in SettingsKey and DefaultPreset
// stays in bounds.
static_assert(kFormatCount == app::kOutputFormatCount,
              "one preset setting per row of the format table");

// Pointer difference from the table's start, so it holds only for a FormatInfo that is an element
// of kCatalogue itself, as Catalogue() and the Find functions return; the row of FLAC, for
// example, is 23.
int FormatInfo::Row() const { return static_cast<int>(this - kCatalogue.data()); }

// The settings entry with the same row as this format supplies the key.
std::string_view FormatInfo::SettingsKey() const {
  return app::kOutputPresetSettings[Row()].key;
}

// Read from the same settings row as SettingsKey, so key and default always belong to one format.
int FormatInfo::DefaultPreset() const { return app::kOutputPresetSettings[Row()].defaultPreset; }

// For the MP3 row this gives "ImageComboBoxMP3Presets", the objectName the picker gives that list.
std::string FormatInfo::PresetListName() const {
  return "ImageComboBox" + std::string(name) + "Presets";
}

// Hands out the one static table; the FormatInfo pointers and references taken from it stay valid
// for the program's lifetime.
const std::array<FormatInfo, kFormatCount>& Catalogue() { return kCatalogue; }

// Guards the class before indexing kClassStart, whose valid indices are 0 to kFormatClassCount.
int FormatCount(int formatClass) {
  if (formatClass < 0 || formatClass >= kFormatClassCount) return 0;
  // Example: class 1 (device) gives 17 - 9 = 8.
  return kClassStart[formatClass + 1] - kClassStart[formatClass];
}

// A bad class needs no check of its own: FormatCount returns 0 for it, so every code fails the
// range test. Example: (fcAudio, afFLAC) gives 17 + 6 = 23.
int CatalogueIndex(int formatClass, int code) {
  // A code one past its class's last format would otherwise land on the next class's first row, so
  // the upper bound is the class's own count.
  if (code < 0 || code >= FormatCount(formatClass)) return -1;
  return kClassStart[formatClass] + code;
}

// Returns the address of a table row, never a copy, so Row() works on the result.
const FormatInfo* FindFormat(int formatClass, int code) {
  const int index = CatalogueIndex(formatClass, code);
  return index < 0 ? nullptr : &kCatalogue[index];
}

// Linear scan of all 25 rows; the table's names are all distinct, so at most one row can match. A
// name with a different length is rejected by the size check before any byte is compared.
const FormatInfo* FindFormatByName(std::string_view name) {
  for (const FormatInfo& format : kCatalogue) {
    if (EqualsIgnoringCase(format.name, name)) return &format;
  }
  return nullptr;
}

// Maps a class to the pointer to member that holds its current code, letting CurrentFormatCode
// read any of the three fields through one path.
uint8_t app::AppSettings::*CurrentFormatField(int formatClass) {
  switch (formatClass) {
    case fcVideo:
      return &app::AppSettings::OutputVideoFormat;
    case fcDevice:
      return &app::AppSettings::OutputDeviceFormat;
    case fcAudio:
      return &app::AppSettings::OutputAudioFormat;
    default:
      return nullptr;
  }
}

// The stored byte comes back unchecked, so a code beyond its class's range passes through for
// FindFormat to reject.
int CurrentFormatCode(const app::AppSettings& settings, int formatClass) {
  const auto field = CurrentFormatField(formatClass);
  // A bad class yields -1, a code that every later lookup rejects.
  return field ? settings.*field : -1;
}

// OutputFormatClass is read as stored; an out-of-range class already gives -1 from
// CurrentFormatCode, so FindFormat then returns nullptr.
const FormatInfo* CurrentFormat(const app::AppSettings& settings) {
  const int formatClass = settings.OutputFormatClass;
  // Example: class fcAudio with OutputAudioFormat 1 gives row 17 + 1 = 18, the MP3 row.
  return FindFormat(formatClass, CurrentFormatCode(settings, formatClass));
}

// Copies the extension with its leading dot, such as ".flac", or returns an empty string when
// there is no current format.
std::string OutputExtension(const app::AppSettings& settings) {
  const FormatInfo* format = CurrentFormat(settings);
  return format ? std::string(format->extension) : std::string();
}

// The same captions serve as the texts of the class buttons and as the titles of the class pages
// in FormatPicker.
std::string_view ClassCaption(int formatClass) {
  switch (formatClass) {
    case fcVideo:
      return "视频";
    case fcDevice:
      return "设备";
    case fcAudio:
      return "音频";
    default:
      return {};
  }
}

}  // namespace convert
