/*
 * Names output files and fills the engine's option records for a conversion job. The path helpers
 * split on the last '/', and the per-file and merge names are made unique in the output folder.
 * BuildOutputOptions combines the stored class, format and preset with the source facts that
 * ReadSourceFacts reads from an open decoder.
 */
#include "convert/OutputOptionBuilder.h"

#include "appcore/FileNames.h"
#include "convert/FormatCatalogue.h"

namespace convert {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // For "/in/clip.avi" this gives "/in/"; the trailing '/' is kept because the cut falls after it.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A path ending in '/' gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PerFileBaseName(const std::string& inputPath, const std::string& extension) {
  std::string name = FileNameOf(inputPath);
  // The extension replaces whatever StripExtension removes; an empty one keeps the input's whole
  // file name.
  if (!extension.empty()) name = app::StripExtension(name) + extension;
  return name;
}

std::string PerFileOutputName(const std::string& inputPath, const std::string& extension,
                              const std::string& outputDir) {
  return app::WithTrailingSeparator(outputDir) +
         app::UniqueFileName(PerFileBaseName(inputPath, extension), outputDir);
}

core::FileReservation ReserveOutputName(const std::string& name, const std::string& outputDir) {
  core::FileReservation reserved =
      core::ReserveFileName(app::WithTrailingSeparator(outputDir), name);
  core::HandOverFileReservation(reserved);
  return reserved;
}

std::string MergeOutputName(const std::string& extension, const std::string& outputDir) {
  return app::WithTrailingSeparator(outputDir) +
         app::UniqueFileName("Output_Merge" + extension, outputDir);
}

engine::TOutputOptions BuildOutputOptions(const app::AppSettings& settings,
                                          const std::string& inputPath, const SourceFacts& source,
                                          BuildMode mode) {
  engine::TOutputOptions options;
  options.Reset();
  const int formatClass = settings.OutputFormatClass;
  const int formatCode = CurrentFormatCode(settings, formatClass);
  const FormatInfo* format = FindFormat(formatClass, formatCode);
  // A stored format code that names no catalogue entry gives a null format, and the preset table
  // then gets -1 as the preset.
  const int presetIndex = format ? settings.OutputPresets[format->Row()] : -1;
  if (mode == BuildMode::PerFile) {
    // The extension is set first because the per-file name is built from it.
    options.FileExt = OutputExtension(settings);
    options.FileName = PerFileOutputName(inputPath, options.FileExt, settings.OutputFileDir);
  }
  ApplyPresetTable(options, formatClass, formatCode, presetIndex, mode, source);
  // This is set after the preset table, so Join ends true in merge mode whatever the table wrote.
  if (mode == BuildMode::Merge) options.Join = true;
  return options;
}

SourceFacts ReadSourceFacts(engine::TCustomDecoder& decoder) {
  SourceFacts facts;
  if (!decoder.IsOpen()) return facts;
  engine::TFileStreamInfo file;
  if (decoder.GetFileStreamInfo(file)) facts.Duration = file.Duration;
  engine::TAudioStreamInfo audio;
  if (decoder.FirstAudioStream() >= 0 && decoder.GetAudioStreamInfo(-1, audio)) {
    // A zero or negative bit rate stays -1, the same as a missing audio stream.
    facts.AudioBitrate = audio.BitRate > 0 ? audio.BitRate : -1;
  }
  engine::TVideoStreamInfo video;
  if (decoder.FirstVideoStream() >= 0 && decoder.GetVideoStreamInfo(-1, video)) {
    facts.Width = video.DisplayWidth;
    facts.Height = video.DisplayHeight;
    facts.AspectRatio = video.AspectRatio;
  }
  return facts;
}

engine::TInputOptions BuildInputOptions(const std::string& fileName) {
  engine::TInputOptions options;
  options.Reset();
  options.FileName = fileName;
  return options;
}

}  // namespace convert
