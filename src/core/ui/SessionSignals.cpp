/*
 * Turns each of the session's hooks into a Qt signal. The constructor fills one TSessionHooks with
 * lambdas that emit the matching signal and hands the set to the session. The destructor hands
 * back an empty set, so that no hook outlives the this pointer its lambda captured.
 */
#include "core/ui/SessionSignals.h"

namespace kavrel::core {

TSessionSignals::TSessionSignals(TSession& session, QObject* parent) : QObject(parent), m_session(session) {
  TSessionHooks hooks;
  hooks.ErrorAnswer = [this](const std::string& text) { emit ErrorAnswer(text); };
  hooks.ReceiverStateAnswer = [this](const std::string& text) { emit ReceiverStateAnswer(text); };
  hooks.StatusScreen = [this](const std::vector<std::string>& lines) { emit StatusScreen(lines); };
  hooks.Satellites = [this](const sky::TTrackedSatTable& table) { emit SatellitesChanged(table); };
  hooks.ReceiverTimeKnown = [this](bool known) { emit ReceiverTimeKnown(known); };
  hooks.ClockTime = [this](base::TDateTime receiverTime) { emit ClockTick(receiverTime); };
  hooks.TimeStabEnabled = [this](bool enabled) { emit TimeStabEnabledChanged(enabled); };
  hooks.ManualOutput = [this](const std::string& text) { emit ManualOutput(text); };
  hooks.Alarm = [this](const TAlarm& alarm) { emit AlarmRaised(alarm); };
  hooks.SampleHandled = [this] { emit SampleHandled(); };
  hooks.HistoryReloaded = [this] { emit SeriesReloaded(); };
  hooks.SettingsSaving = [this] { emit SettingsSaving(); };
  hooks.SettingsChanged = [this](const TSettings& values) { emit SettingsChanged(values); };
  hooks.Trace = [this](const std::vector<std::string>& items) { emit Trace(items); };
  // SetHooks takes the whole set at once; any hooks the session held before are replaced, not
  // added to.
  m_session.SetHooks(std::move(hooks));
}

TSessionSignals::~TSessionSignals() {
  // An empty set of hooks, so later session calls reach no lambda bound to this object.
  m_session.SetHooks({});
}

}  // namespace kavrel::core
