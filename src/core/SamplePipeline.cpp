#include "core/SamplePipeline.h"

#include <cmath>

namespace kavrel::core {
namespace {

void TrimSeries(base::LineSeries& series, double xMin) {
  try {
    series.TrimBefore(xMin);
  } catch (...) {
    // A failure here ends the trimming of this series only.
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

    // Exactly 15 s is no gap; more breaks the line so that it never bridges a hole in the record.
    result.Gap = FollowsGap(LastSampleTime, sampleTime);
    if (values.PpsTiValid) Series.PpsTi.Add(sampleTime, values.PpsTi, result.Gap);
    if (values.EfcValid) Series.Efc.Add(sampleTime, values.Efc, result.Gap);
    if (values.HupValid) Series.Hud.Add(sampleTime, values.Hup, result.Gap);
    if (values.TrackedValid) Series.Sats.Add(sampleTime, values.TrackedCount, result.Gap);

    if (std::trunc(values.Efc) != values.Efc) EfcAxisDecimals = true;
    LastSampleTime = sampleTime;

    const double xMin = sampleTime - SpanMinutes / 1440.0;
    TrimSeries(Series.PpsTi, xMin);
    TrimSeries(Series.Efc, xMin);
    TrimSeries(Series.Hud, xMin);
    TrimSeries(Series.Sats, xMin);

    if (values.PpsTiValid && values.EfcValid && values.HupValid && values.TrackedValid) {
      const TDataSample sample{sampleTime, values.PpsTi, values.Efc, values.Hup, values.TrackedCount};
      result.Complete = true;
      LastWriteResult = WriteDataLine(DataFolder, sample);
      result.DataLineWritten = LastWriteResult == AppendResult::Ok;
    }
    result.Completed = true;
  } catch (...) {
    if (trace) trace("A error in \"HandleStatus\" has occurred", false);
  }
  return result;
}

namespace {

// Both time charts reload the same way; only the data-file columns and the series differ.
TLoadStats ReloadPair(TLoadOptions options, TDataColumns columns, const std::string& folder, int spanMinutes,
                      base::LineSeries& first, base::LineSeries& second) {
  options.Columns = columns;
  if (options.Folder.empty()) options.Folder = folder;
  options.SpanMinutes = spanMinutes;
  first.Clear();
  second.Clear();
  return LoadDataFiles(options, first, second);
}

}  // namespace

TLoadStats TSamplePipeline::ReloadMainChart(TLoadOptions options) {
  return ReloadPair(std::move(options), {2, 3}, DataFolder, SpanMinutes, Series.PpsTi, Series.Efc);
}

TLoadStats TSamplePipeline::ReloadHoldoverChart(TLoadOptions options) {
  return ReloadPair(std::move(options), {4, 5}, DataFolder, SpanMinutes, Series.Hud, Series.Sats);
}

}  // namespace kavrel::core
