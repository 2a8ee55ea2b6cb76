/*
 * Sends each sample to the chrony socket and the NTP segment, but only to those the targets named
 * at construction; unnamed outputs are never created or listed. After each attempt it records
 * whether the output is up, a status text and a sample count. States and Summary report this
 * record, and a Withheld reason lasts only until the next Send.
 */
#include "net/TimeServerOutputs.h"

#include <cmath>

namespace kavrel::net {

TTimeServerOutputs::TTimeServerOutputs(TTimeServerTargets targets) {
  if (!targets.ChronySock.empty()) {
    m_chrony = std::make_unique<TChronySock>(targets.ChronySock);
    m_chronyState = {"chrony", targets.ChronySock, false, "no sample yet", 0};
  }
  if (targets.NtpShmUnit >= 0) {
    m_shm = std::make_unique<TNtpShm>(targets.NtpShmUnit);
    m_shmState = {"ntp-shm", std::to_string(targets.NtpShmUnit), false, "no sample yet", 0};
  }
}

void TTimeServerOutputs::Send(const TTimeSample& sample) {
  // The withheld note is cleared here, so it describes only the cycle since the last sample.
  m_withheld.clear();
  if (m_chrony) {
    const TSendOutcome sent = m_chrony->Send(sample.SystemNs, sample.OffsetSec, sample.Leap);
    switch (sent.Result) {
      case TSendResult::Sent:
        m_chronyState.Up = true;
        m_chronyState.Text = "sending";
        ++m_chronyState.Samples;
        break;
      case TSendResult::NoListener:
        m_chronyState.Up = false;
        m_chronyState.Text = "waiting for chronyd (" + sent.Error + ")";
        break;
      case TSendResult::Failed:
        m_chronyState.Up = false;
        m_chronyState.Text = "not sent: " + sent.Error;
        break;
    }
  }
  if (m_shm) {
    // The reference time is the system time plus the offset, in whole nanoseconds.
    const std::int64_t referenceNs = sample.SystemNs + std::llround(sample.OffsetSec * 1e9);
    // A bound of zero or less falls back to 0.01 s, which is precision −6. A bound of 250,000 ns
    // is 0.00025 s, which is precision −11.
    const int precision = PrecisionOf(sample.ErrorBoundNs > 0 ? static_cast<double>(sample.ErrorBoundNs) / 1e9 : 0.01);
    const TShmOutcome written = m_shm->Write(referenceNs, sample.SystemNs, sample.Leap, precision);
    if (written.Ok) {
      m_shmState.Up = true;
      m_shmState.Text = "writing";
      ++m_shmState.Samples;
    } else {
      m_shmState.Up = false;
      m_shmState.Text = "not written: " + written.Error;
    }
  }
}

void TTimeServerOutputs::Withheld(const std::string& reason) {
  m_withheld = reason;
}

std::vector<TTimeServerOutputState> TTimeServerOutputs::States() const {
  std::vector<TTimeServerOutputState> states;
  if (m_chrony) states.push_back(m_chronyState);
  if (m_shm) states.push_back(m_shmState);
  return states;
}

std::string TTimeServerOutputs::Summary() const {
  std::string text;
  for (const TTimeServerOutputState& s : States()) {
    if (!text.empty()) text += "; ";
    text += s.Output + " " + s.Target + ": " + s.Text + ", " + std::to_string(s.Samples) + " samples";
  }
  // The note is added only when an output exists, so Summary stays empty when none is configured.
  if (!text.empty() && !m_withheld.empty()) text += "; last cycle withheld: " + m_withheld;
  return text;
}

}  // namespace kavrel::net
