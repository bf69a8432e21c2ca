/*
 * Makes test media on demand with the ffmpeg program and keeps each result under its file name in
 * one shared folder. MediaFile is the only writer here: it returns a file that already exists, and
 * otherwise runs ffmpeg into a partial name for this process and renames the result into place.
 * Media maps fixed names to argument lists that are built once. Turned builds an upright clip,
 * makes a rotated stream copy of it through MediaFile, then writes a final copy that is patched
 * when a mirror is asked for.
 */
#include "MediaFiles.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "TestSupport.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// WIZCONV_TEST_TMP is used only when it is set and non-empty. The media subfolder is created on
// every call, so callers never meet a missing folder.
fs::path Folder() {
  const char* tmp = std::getenv("WIZCONV_TEST_TMP");
  fs::path folder = fs::path(tmp && *tmp ? tmp : WIZCONV_DEFAULT_TEST_TMP) / "media";
  fs::create_directories(folder);
  return folder;
}

using Args = std::vector<std::string>;

// Two one-second colour sources at 10 fps are joined into 20 frames. -g 5 asks for a keyframe
// every 5 frames, which is one each half second.
Args RedThenBlue(int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return {"-f", "lavfi", "-i",
          "color=c=red:s=" + size + ":r=10:d=1[a];color=c=blue:s=" + size +
              ":r=10:d=1[b];[a][b]concat=n=2:v=1:a=0[out0]",
          "-c:v", "libx264", "-preset", "ultrafast", "-g", "5", "-pix_fmt", "yuv420p"};
}

}  // namespace

std::string MediaFile(const std::string& name, const std::vector<std::string>& arguments) {
  const fs::path path = Folder() / name;
  // A file already under this name is taken as finished, because only the rename below ever puts
  // one there.
  if (fs::exists(path)) return path.string();
  // The process id keeps two test programs that make the same file from writing into one partial
  // file; whichever renames last replaces the other's result.
  const fs::path partial = Folder() / ("partial-" + std::to_string(getpid()) + "-" + name);
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The output path goes last, after all of the caller's arguments.
  argv.push_back(partial.string());
  const ProcessResult result = RunProcess(argv);
  // ffmpeg's error output becomes part of the exception text. Nothing is renamed, so the next call
  // tries again.
  if (result.exitCode != 0) throw std::runtime_error("ffmpeg could not make " + name + ": " + result.err);
  fs::rename(partial, path);
  return path.string();
}

std::string Media(const std::string& name) {
  static const std::map<std::string, Args> recipes = [] {
    std::map<std::string, Args> r;
    r["av.mp4"] = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-f", "lavfi",
                   "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:v",
                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   "-shortest"};
    r["audio.mp3"] = {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=22050:duration=1",
                      "-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"};
    r["video.mkv"] = {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=1", "-c:v",
                      "mpeg4"};
    r["redblue.mp4"] = RedThenBlue(160, 120);
    r["redblue.h264"] = RedThenBlue(160, 120);
    // The same argument list as redblue.mp4, with a raw H.264 output format forced at the end.
    r["redblue.h264"].insert(r["redblue.h264"].end(), {"-f", "h264"});
    r["wide.mp4"] = {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=10:duration=1", "-c:v",
                     "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    return r;
  }();
  auto it = recipes.find(name);
  // Only the names in recipes are known; any other name throws std::invalid_argument, not
  // runtime_error.
  if (it == recipes.end()) throw std::invalid_argument("no media recipe " + name);
  return MediaFile(name, it->second);
}

namespace {

// Sets the first track header's matrix to a left-right mirror (a = -1).
void MirrorTrackHeader(const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string identity("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00",
                             36);
  // The pattern must start within 64 bytes after the first "tkhd". A file with no tkhd, or without
  // the pattern there, throws instead of being patched somewhere else.
  const size_t header = bytes.find("tkhd");
  const size_t matrix = header == std::string::npos ? header : bytes.find(identity, header);
  if (matrix == std::string::npos || matrix > header + 64)
    throw std::runtime_error("no track header matrix in " + path);
  // Only the first four bytes of the 36-byte pattern are overwritten, in place, so the file length
  // and every box size stay as they were.
  file.seekp(static_cast<std::streamoff>(matrix));
  file.write("\xFF\xFF\x00\x00", 4);
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string Turned(int rotation, bool mirrored) {
  const std::string upright = MediaFile(
      "upright.mp4", {"-f", "lavfi", "-i",
                      "color=black:size=160x120:rate=25:duration=2,"
                      "drawbox=x=0:y=0:w=40:h=30:color=white:t=fill",
                      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                      "aac", "-shortest"});
  const std::string name = "turned" + std::to_string(rotation) + (mirrored ? "m" : "") + ".mp4";
  const fs::path path = Folder() / name;
  if (fs::exists(path)) return path.string();
  // Every stream is copied without re-encoding, so pictures and sound match upright.mp4 and only
  // the container metadata differs.
  const Args copy = {"-map", "0", "-c", "copy"};
  auto with = [&](Args head) {
    head.insert(head.end(), copy.begin(), copy.end());
    return head;
  };
  const std::string made = [&] {
    const std::string plain = "plain-" + name;
    // Rotation 0 still goes through the same stream copy as the turned variants.
    if (rotation == 0) return MediaFile(plain, with({"-i", upright}));
    // The display rotation option first (FFmpeg 6 and later); 5.1 knows only the tag.
    try {
      // An ffmpeg that does not know -display_rotation exits with an error, MediaFile then throws
      // runtime_error, and the catch retries with the tag. The option applies to the input, so it
      // stands before -i.
      return MediaFile(plain, with({"-display_rotation:v:0", std::to_string(rotation), "-i",
                                    upright}));
    } catch (const std::runtime_error&) {
      // The tag takes 0 to 359 degrees: -90 becomes (-90+360)%360 = 270, while 90 stays 90.
      return MediaFile(plain, with({"-i", upright, "-metadata:s:v:0",
                                    "rotate=" + std::to_string((rotation + 360) % 360)}));
    }
  }();
  const fs::path partial = Folder() / ("partial-" + std::to_string(getpid()) + "-" + name);
  // The mirror patch edits a copy, so the plain file stays cached under its own name for later
  // calls.
  fs::copy_file(made, partial, fs::copy_options::overwrite_existing);
  // The patch is made before the rename, so the final name only ever holds the finished file.
  if (mirrored) MirrorTrackHeader(partial.string());
  fs::rename(partial, path);
  return path.string();
}

}  // namespace testsupport
