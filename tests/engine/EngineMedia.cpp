/*
 * Builds small media files for the tests on demand by running the ffmpeg program with a fixed
 * argument string for each file name, and keeps them in a shared folder so later requests reuse
 * them. Folder picks the root from WIZCONV_TEST_TMP or the system temporary directory and creates
 * an "engine-media" subfolder there. Media looks up the arguments in the static table, writes the
 * output under a per-process partial name, then renames it to the final name. The subtitle file
 * needs a companion SRT written first, with its path put in place of a placeholder in the
 * arguments.
 */
#include "EngineMedia.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace enginemedia {
namespace {

// Function-local static built on the first call and then read by every Media call; the keys are
// the names Media accepts, and each value holds the ffmpeg arguments that come before the output
// path.
const std::map<std::string, std::string>& Recipes() {
  static const std::map<std::string, std::string> recipes = {
      {"av.mp4",
       "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 -f lavfi -i "
       "sine=frequency=440:sample_rate=44100:duration=3 -ac 2 -c:v mpeg4 -g 12 -c:a aac -shortest "
       "-f mp4"},
      {"audio.mp3",
       "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=2 -ac 1 -c:a libmp3lame -f mp3"},
      {"video.mkv", "-f lavfi -i testsrc=size=160x120:rate=10:duration=2 -c:v mpeg4 -f matroska"},
      {"tone.wav", "-f lavfi -i sine=frequency=500:sample_rate=16000:duration=1 -f wav"},
      {"two.ts",
       "-f lavfi -i testsrc=size=128x96:rate=25:duration=2 -f lavfi -i "
       "sine=sample_rate=48000:duration=2 -c:v mpeg2video -c:a mp2 -f mpegts"},
      {"vfr.mp4",
       "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -vf "
       "\"setpts='if(lt(N,25),N,25+(N-25)*3)/25/TB'\" -fps_mode passthrough -c:v mpeg4 "
       "-f mp4"},
      {"raw.s16le", "-f lavfi -i sine=frequency=200:sample_rate=8000:duration=1 -f s16le"},
      // Headerless speech: only the format knows the rate (and the bytes the length).
      {"speech.gsm", "-f lavfi -i sine=frequency=300:sample_rate=8000:duration=1.42 -c:a gsm -f gsm"},
      {"speech.g722",
       "-f lavfi -i sine=frequency=300:sample_rate=16000:duration=1.42 -c:a g722 -f g722"},
      {"speech.aac",
       "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=1.42 -c:a aac -f adts"},
      // Inputs of a few samples or one picture.
      {"tiny-ulaw.wav",
       "-f lavfi -i sine=sample_rate=8000:duration=0.001 -c:a pcm_mulaw -f wav"},
      {"tiny-s64.wav",
       "-f lavfi -i sine=sample_rate=8000:duration=0.001 -ac 3 -c:a pcm_s64le -f wav"},
      {"five-samples.wav",
       "-f lavfi -i sine=sample_rate=44100 -af atrim=end_sample=5 -c:a pcm_s16le -f wav"},
      {"one-frame.mp4",
       "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 1 -c:v libx264 -pix_fmt yuv420p -f mp4"},
      {"cut.mkv", "-f lavfi -i sine=frequency=500:sample_rate=44100:duration=3 -c:a flac -f matroska"},
      {"subs.mkv",
       "-f lavfi -i testsrc=size=96x64:rate=10:duration=2 -i \"SUBS\" -map 0 -map 1 -c:v mpeg4 "
       "-c:s ass -f matroska"},
  };
  return recipes;
}

}  // namespace

// Runs on every Media request; create_directories leaves an existing folder untouched, so repeated
// calls only rebuild the path.
std::string Folder() {
  // An unset variable falls back to the platform's temporary directory, so separate test runs
  // share the same media unless the variable moves them elsewhere.
  const char* tmp = std::getenv("WIZCONV_TEST_TMP");
  std::filesystem::path folder =
      std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path().string()) /
      "engine-media";
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::string Media(const std::string& name) {
  const std::string path = Folder() + "/" + name;
  // A file already under the final name is returned as is, without running ffmpeg again.
  if (std::filesystem::exists(path)) return path;
  auto recipe = Recipes().find(name);
  // Names missing from the table throw instead of returning a path.
  if (recipe == Recipes().end()) throw std::invalid_argument("no media " + name);
  std::string arguments = recipe->second;
  // The second input of this recipe is a subtitle file: an SRT with one cue from 0 to 1 s is
  // written next to the media, and its path replaces the 4-character "SUBS" placeholder that sits
  // inside quotes.
  if (name == "subs.mkv") {
    const std::string subtitles = Folder() + "/subs.srt";
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n";
    arguments.replace(arguments.find("SUBS"), 4, subtitles);
  }
  // Made under a temporary name so that an interrupted run leaves no half file.
  const std::string partial = path + ".part" + std::to_string(getpid());
  // -nostdin keeps ffmpeg away from the terminal, and -y lets it overwrite a partial file left
  // behind. The output format comes from each recipe's -f because the .part name has no usable
  // extension.
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y " + arguments + " \"" + partial + "\"";
  // Any nonzero status throws, and the message carries the whole command.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
  // The partial file is in the same folder, so the rename only changes its name.
  std::filesystem::rename(partial, path);
  return path;
}

}  // namespace enginemedia
