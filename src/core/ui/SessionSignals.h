#pragma once
// TSessionSignals: the session's hooks (core/Session.h, TSessionHooks) as Qt signals. The windows
// connect to this object, not to each other and not to the main window; src/app/main.cpp makes one
// per session and wires every window to it.
//
// Creating it takes the session's hooks (a session has one set); destroying it gives them back
// empty, so the session never calls into a window that is gone. Every signal is emitted inside the
// session's Tick (or ReloadHistory, CommitSettings, SaveSettings) on the UI thread, so direct
// connections run at once, in the order they were made: the main window connects first.
//
// UI thread only. The session must outlive this object.

#include <QObject>
#include <string>
#include <vector>

#include "core/Session.h"

namespace kavrel::core {

class TSessionSignals : public QObject {
  Q_OBJECT
 public:
  explicit TSessionSignals(TSession& session, QObject* parent = nullptr);
  ~TSessionSignals() override;

 signals:
  // After the error log and the status log wrote their lines.
  void ErrorAnswer(const std::string& text);
  void ReceiverStateAnswer(const std::string& text);
  // A status screen, for the Receiver Status window.
  void StatusScreen(const std::vector<std::string>& lines);
  // The satellite table of a screen, after the horizon learned from it (sky plot, C/N chart).
  void SatellitesChanged(const kavrel::sky::TTrackedSatTable& table);
  // After each time code: whether the receiver's time is known.
  void ReceiverTimeKnown(bool known);
  // Once per wall-clock second: the receiver time to show (clock window).
  void ClockTick(double receiverTime);
  // The identification decided the stability item's state.
  void TimeStabEnabledChanged(bool enabled);
  // Receiver text for the manual command window's console, in order.
  void ManualOutput(const std::string& text);
  // After an alarm's status-log line was written.
  void AlarmRaised(const kavrel::core::TAlarm& alarm);
  // After each sample, once it is in the series.
  void SampleHandled();
  // After the series were refilled from the data files.
  void SeriesReloaded();
  // Just before the settings file is written.
  void SettingsSaving();
  // After the Parameters dialog's values were taken (the values in force).
  void SettingsChanged(const kavrel::core::TSettings& values);
  // The trace items of a tick (Debug window).
  void Trace(const std::vector<std::string>& items);

 private:
  TSession& m_session;
};

}  // namespace kavrel::core
