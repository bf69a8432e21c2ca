/*
 * Turns settings and a list of source files into a BatchPlan of encoder tasks. Per-file mode makes
 * one task for each readable file and reserves its output name. Merge mode adds every file as an
 * input of task 0 and reserves one shared output name. A file that cannot be added or given an
 * output goes into Skipped with the logged reason, and any task already created for it is removed
 * again. TotalDuration adds up only the known durations; a job whose duration is unknown carries
 * -1.
 */
#include "convert/BatchBuilder.h"

#include <cerrno>
#include <cstring>

#include "convert/FormatCatalogue.h"
#include "convert/OutputOptionBuilder.h"
#include "engine/FFEncoder.h"

namespace convert {

app::AppSettings SettingsForChoice(int formatClass, int formatCode, int presetIndex,
                                   const std::string& outputDir) {
  app::AppSettings settings;
  settings.OutputFormatClass = static_cast<uint8_t>(formatClass);
  // CurrentFormatField gives a pointer to the settings member that holds this class's format code.
  // When it is null, only the class is set.
  if (auto field = CurrentFormatField(formatClass)) settings.*field = static_cast<uint8_t>(formatCode);
  // The preset is stored only for a known format, under that format's row.
  if (const FormatInfo* format = FindFormat(formatClass, formatCode))
    settings.OutputPresets[format->Row()] = presetIndex;
  settings.OutputFileDir = outputDir;
  return settings;
}

void BatchBuilder::Log(const std::string& line) {
  if (OnLog) OnLog(line);
}

// Reuses the encoder's decoder and closes it even after a failed load. On failure the facts stay
// default-built.
SourceFacts BatchBuilder::Probe(const std::string& file) {
  engine::TFFDecoder& decoder = encoder_.Decoder();
  SourceFacts facts;
  if (decoder.LoadFile(file)) facts = ReadSourceFacts(decoder);
  decoder.CloseFile();
  return facts;
}

BatchPlan BatchBuilder::Build(const app::AppSettings& settings, bool merge,
                              const std::vector<std::string>& files) {
  BatchPlan plan;
  if (merge)
    BuildMerge(settings, files, plan);
  else
    BuildPerFile(settings, files, plan);
  return plan;
}

void BatchBuilder::BuildPerFile(const app::AppSettings& settings,
                                const std::vector<std::string>& files, BatchPlan& plan) {
  engine::TFFDecoder& decoder = encoder_.Decoder();
  for (const std::string& file : files) {
    auto skip = [&](const std::string& line) {
      Log(line);
      plan.Skipped.push_back({file, line});
    };
    if (!decoder.LoadFile(file)) {
      skip("文件加载错误:" + decoder.LastErrorMessage());
      // Closing after a failed load lets the next file start on a closed decoder.
      decoder.CloseFile();
      continue;
    }
    const SourceFacts facts = ReadSourceFacts(decoder);
    engine::TOutputOptions output = BuildOutputOptions(settings, file, facts, BuildMode::PerFile);
    // The name is read from the decoder before CloseFile, while the file is still loaded.
    const engine::TInputOptions input = BuildInputOptions(decoder.FileName());
    decoder.CloseFile();

    const int index = encoder_.AddTask(input.FileName, &input);
    // A negative index means the encoder refused the task.
    if (index < 0) {
      skip("添加文件错误:" + encoder_.LastErrorMessage());
      continue;
    }
    // The name is taken now, for good: a run in another process that chose the same
    // name in the meantime makes this one take the next number.
    const core::FileReservation reserved =
        ReserveOutputName(PerFileBaseName(file, output.FileExt), settings.OutputFileDir);
    if (!reserved) {
      const std::string reason = "无法转换，错误：" + output.FileName + ": " + std::strerror(errno);
      // Removing the task means a skipped file leaves no task behind.
      encoder_.RemoveTask(index);
      skip(reason);
      continue;
    }
    output.FileName = reserved.Path;
    if (!encoder_.SetOutputFile(index, output.FileName, &output)) {
      const std::string reason = "无法转换，错误：" + encoder_.LastErrorMessage();
      // Both earlier steps are undone: the reserved name is released and the task removed.
      core::ReleaseFileReservation(reserved);
      encoder_.RemoveTask(index);
      skip(reason);
      continue;
    }
    plan.Jobs.push_back(
        {index, {file}, {facts}, output.FileName, facts.Duration > 0 ? facts.Duration : -1});
    if (facts.Duration > 0) plan.TotalDuration += facts.Duration;
    Log("文件已添加到转换列表。");
  }
}

void BatchBuilder::BuildMerge(const app::AppSettings& settings,
                              const std::vector<std::string>& files, BatchPlan& plan) {
  const std::string extension = OutputExtension(settings);
  BatchJob job;
  job.TaskIndex = 0;
  job.Duration = 0;
  bool durationKnown = true;
  for (const std::string& file : files) {
    engine::TInputOptions input;
    input.Reset();
    bool added;
    // The first file that is added creates task 0, and every later file is appended to it as
    // another input.
    if (encoder_.TasksCount() > 0) {
      added = encoder_.AddInputFile(0, file, &input);
    } else {
      added = encoder_.AddTask(file, &input) >= 0;
    }
    if (!added) {
      const std::string line = "添加文件错误:" + encoder_.LastErrorMessage();
      Log(line);
      plan.Skipped.push_back({file, line});
      continue;
    }
    // Probing happens after the add, so a file that cannot be probed still joins, with default
    // facts and therefore an unknown duration.
    const SourceFacts facts = Probe(file);
    const int64_t duration = facts.Duration;
    if (duration > 0) {
      job.Duration += duration;
      plan.TotalDuration += duration;
    } else {
      durationKnown = false;
    }
    job.Inputs.push_back(file);
    job.Facts.push_back(facts);
    Log("文件已添加到转换列表。");
  }
  // No file could be added: there is no job, and every file is already in Skipped.
  if (encoder_.TasksCount() == 0) return;

  engine::TOutputOptions output =
      BuildOutputOptions(settings, std::string(), SourceFacts{}, BuildMode::Merge);
  const core::FileReservation reserved =
      ReserveOutputName("Output_Merge" + extension, settings.OutputFileDir);
  // errno is saved at once, before later calls can overwrite it.
  const int reserveError = errno;
  // Without a reservation, the MergeOutputName result is used only to name the file in the error
  // line.
  job.Output = reserved ? reserved.Path : MergeOutputName(extension, settings.OutputFileDir);
  if (!reserved || !encoder_.SetOutputFile(0, job.Output, &output)) {
    const std::string line =
        "无法转换，错误：" +
        (reserved ? encoder_.LastErrorMessage() : job.Output + ": " + std::strerror(reserveError));
    core::ReleaseFileReservation(reserved);
    encoder_.RemoveTask(0);
    Log(line);
    // A refused output leaves no job: every input is then without one.
    for (const std::string& file : job.Inputs) plan.Skipped.push_back({file, line});
    // The total is cleared because no job remains to run.
    plan.TotalDuration = 0;
    return;
  }
  // A single input of unknown length makes the whole merged job's duration unknown.
  if (!durationKnown) job.Duration = -1;
  plan.Jobs.push_back(std::move(job));
}

}  // namespace convert
