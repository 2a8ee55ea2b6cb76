/*
 * Resets, learns and saves the horizon line, marking unsaved changes; Save returns false without a
 * save function.
 */
#include "core/Horizon.h"

namespace kavrel::core {

void THorizon::Reset() {
  m_line.fill(sky::kHorizonDefault);
  m_unsaved = true;
}

bool THorizon::Save() {
  return m_save ? m_save() : false;
}

bool THorizon::Learn(const sky::TTrackedSatTable& table) {
  const bool changed = sky::LearnHorizonFrom(table, m_line);
  // Once set, only Saved clears it; a learning step that changes nothing leaves it set.
  m_unsaved = m_unsaved || changed;
  return changed;
}

}  // namespace kavrel::core
