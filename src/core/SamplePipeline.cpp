/*
 * Each status screen becomes one sample here. HandleStatus refreshes the satellite table and
 * checks the sample's ten-second slot against LastLineTime. It then adds one point per valid
 * quantity to the four series and trims them to the span. A data line is written only when all
 * four fields are present. AddRecordedLine and ReloadHistory fill the same series from lines
 * already in the files, and keep LastSampleTime and LastLineTime current so gap breaks and slot
 * checks hold across all three paths.
 */
#include "core/SamplePipeline.h"

#include <algorithm>
#include <cmath>

#include "base/Exceptions.h"
#include "core/Alarms.h"

namespace kavrel::core {
namespace {

// Catching everything here lets a failure in one series still leave the other series to be
// trimmed. trace may be empty, as in AddRecordedLine.
void TrimSeries(base::TLineSeries& series, double xMin, const TTraceFn& trace) {
  try {
    series.TrimBefore(xMin);
  } catch (...) {
    // A failure here ends the trimming of this series only.
    if (trace) trace("Trimming a series failed: " + base::CurrentExceptionText(), false);
  }
}

}  // namespace

TSampleResult TSamplePipeline::HandleStatus(const std::vector<std::string>& statusLines, base::TDateTime sampleTime,
                                            const TMonitorValues& values, const TStatusHooks& hooks,
                                            const TTraceFn& trace) {
  TSampleResult result;
  try {
    if (hooks.ShowStatusScreen) hooks.ShowStatusScreen(statusLines);
    // GetTrackedData reports its own errors; the sample goes on with the table as it was.
    GetTrackedData(statusLines, values.TrackedCount, Satellites, trace);
    if (hooks.ShowSatellites) hooks.ShowSatellites(Satellites);

    // LastLineTime 0 means no line is known yet. When the slot already has a line, the screen and
    // satellite hooks have still run, but no point is added and nothing is written.
    if (LastLineTime > 0 && CycleSlotOf(sampleTime) == CycleSlotOf(LastLineTime)) {
      result.SlotRecorded = true;
      result.Completed = true;
      if (trace) trace("Sample of " + base::FormatStamp(sampleTime) + " left out: its slot is recorded already", false);
      return result;
    }

    // Exactly 15 s is no gap; more breaks the line so that it never bridges a hole in the record.
    result.Gap = record::FollowsGap(LastSampleTime, sampleTime);
    if (values.PpsTiValid) Series.PpsTi.Add(sampleTime, values.PpsTi, result.Gap);
    if (values.EfcValid) Series.Efc.Add(sampleTime, values.Efc, result.Gap);
    if (values.HupValid) Series.Hud.Add(sampleTime, values.Hup, result.Gap);
    if (values.TrackedValid) Series.Sats.Add(sampleTime, values.TrackedCount, result.Gap);

    if (std::trunc(values.Efc) != values.Efc) EfcAxisDecimals = true;
    LastSampleTime = sampleTime;

    // TDateTime counts days, so the span in minutes is divided by 1440. The default 1440 minutes
    // keeps points from one day before sampleTime onward.
    const double xMin = sampleTime - SpanMinutes() / 1440.0;
    TrimSeries(Series.PpsTi, xMin, trace);
    TrimSeries(Series.Efc, xMin, trace);
    TrimSeries(Series.Hud, xMin, trace);
    TrimSeries(Series.Sats, xMin, trace);

    // A unit without any holdover prediction still records its samples, with a HUP that the
    // loaders' rule leaves out of the holdover chart.
    const bool hupField = values.HupValid || values.NoHupPrediction;
    // A data line needs all four fields. A unit with no prediction writes kHupNoPrediction in
    // place of a HUP.
    if (values.PpsTiValid && values.EfcValid && hupField && values.TrackedValid) {
      const double hup = values.HupValid ? values.Hup : record::kHupNoPrediction;
      const record::TDataSample sample{sampleTime, values.PpsTi, values.Efc, hup, values.TrackedCount};
      result.Complete = true;
      result.Write = record::WriteDataLine(DataFolder, sample);
      result.DataFilePath = record::DataFilePath(DataFolder, record::DataFileName(sampleTime));
      result.DataLineWritten = result.Write.Ok();
      // The slot counts as recorded only after a successful write, so a failed write leaves the
      // slot open to a later sample.
      if (result.DataLineWritten) LastLineTime = sampleTime;
    }
    // Completed is set only here. An exception anywhere above leaves it false, while fields set
    // before the exception keep their values.
    result.Completed = true;
  } catch (...) {
    if (trace) {
      trace("A error in \"HandleStatus\" has occurred", false);
      trace(base::CurrentExceptionText(), false);
    }
  }
  return result;
}

void TSamplePipeline::AddRecordedLine(const record::TDataLine& line) {
  // The previous stamp is compared in MJD, the unit of line.Mjd.
  const double previous = LastLineTime > 0 ? base::DateTimeToMjd(LastLineTime) : 0.0;
  const bool gap = record::FollowsGap(previous, line.Mjd);
  // The history closed its last file with a break; the record goes on without one.
  if (!gap)
    for (base::TLineSeries* s : {&Series.PpsTi, &Series.Efc, &Series.Hud, &Series.Sats})
      s->DropClosingNull(LastLineTime);
  using record::TDataColumn;
  const double efc = line[TDataColumn::Efc];
  const double hup = line[TDataColumn::Hup];
  Series.PpsTi.Add(line.Time, line[TDataColumn::PpsTi], gap);
  Series.Efc.Add(line.Time, efc, gap);
  if (record::HupUsable(hup)) Series.Hud.Add(line.Time, hup, gap);
  Series.Sats.Add(line.Time, line[TDataColumn::TrackedCount], gap);
  if (std::trunc(efc) != efc) EfcAxisDecimals = true;
  LastSampleTime = line.Time;
  // Both stamps move to the followed line, so the gap test for the next line and the slot test
  // start from it.
  LastLineTime = line.Time;
  const double xMin = line.Time - SpanMinutes() / 1440.0;
  for (base::TLineSeries* s : {&Series.PpsTi, &Series.Efc, &Series.Hud, &Series.Sats}) TrimSeries(*s, xMin, {});
}

record::TLoadStats TSamplePipeline::ReloadHistory(record::TLoadOptions options) {
  // The span always comes from SpanMinutes(), whatever the caller passed.
  if (options.Folder.empty()) options.Folder = DataFolder;
  options.SpanMinutes = SpanMinutes();
  for (base::TLineSeries* s : {&Series.PpsTi, &Series.Efc, &Series.Hud, &Series.Sats}) s->Clear();
  using record::TDataColumn;
  const record::TLoadStats stats = record::LoadDataFiles(options, {{TDataColumn::PpsTi, &Series.PpsTi},
                                                                   {TDataColumn::Efc, &Series.Efc},
                                                                   {TDataColumn::Hup, &Series.Hud},
                                                                   {TDataColumn::TrackedCount, &Series.Sats}});
  // max keeps LastLineTime from moving back behind a line written in this run that is later than
  // anything in the files.
  LastLineTime = std::max(LastLineTime, stats.LastTime);
  return stats;
}

}  // namespace kavrel::core
