#include "link/FormMemory.h"

#include <algorithm>

#include "base/Blanks.h"

namespace kavrel::link {

const std::string* TFormMemory::FormOf(const TCycleStep& step) const {
  const std::size_t index = Index(step.quantity);
  return index < step.forms.size() ? &step.forms[index] : nullptr;
}

void TFormMemory::Identified(const std::string& answer) {
  // The prompt blank that now and then opens a reply is no other unit. Nor is an answer that line
  // noise has reached: no identity holds a byte outside printable ASCII (those of the captures:
  // z3801a_hp_idn-and-gps-ident_tautrack.txt, z3805a_symmetricom_session_catalogue.txt,
  // uccm-p_trimble_session-hexdump_locked.txt, jackson-labs_ln-rb-gpsdo_real-outputs.txt), and the
  // noise carries printable bytes too ("#@!" between control bytes), so the bytes that are left
  // would make a name of no unit. The forms learnt stay; a clean answer decides.
  const bool garbled = std::any_of(answer.begin(), answer.end(), [](char c) { return c < ' ' || c > '~'; });
  const std::string identity(base::TrimBlanks(answer));
  if (garbled || identity.empty() || identity == m_identity) return;
  m_identity = identity;
  m_index.fill(0);
  SetNoHoldoverPrediction(false);
}

void TFormMemory::Refused(const TCycleStep& step, const std::string& form, bool sameUnit) {
  m_refusedThisCycle[Slot(step.quantity)] = true;
  std::string note = "Not supported by this unit: " + (form.empty() ? std::string("status screen value") : form);
  // The refusal answers a question of the old unit's table and says nothing of the new unit's
  // forms, whose positions it would move.
  if (!sameUnit) {
    m_handOff.AddTraceLine(true, note + "; asked as for the unit before it, its forms stay");
    return;
  }
  std::size_t& index = m_index[Slot(step.quantity)];
  ++index;
  if (index < step.forms.size()) {
    note += "; next: ";
    note += step.forms[index].empty() ? std::string("status screen") : step.forms[index];
  } else {
    note += "; no form left";
    if (step.quantity == TQuantity::Hup) SetNoHoldoverPrediction(true);
  }
  m_handOff.AddTraceLine(true, note);
}

void TFormMemory::ScreenRead(const TCycleStep& step, bool shown, bool sameUnit) {
  const bool last = Index(step.quantity) + 1 == step.forms.size();
  if (!shown && !last) Refused(step, kFromScreen, sameUnit);
  // The screen is the last way to a holdover prediction: whether this one showed it decides, for
  // the unit whose table it was read for. Read for the unit before (the cycle that met another
  // unit), it says nothing of the new one, which is asked its own forms from the next cycle on.
  if (step.quantity == TQuantity::Hup && last && sameUnit) SetNoHoldoverPrediction(!shown);
}

void TFormMemory::SetNoHoldoverPrediction(bool none) {
  m_handOff.NoHoldoverPrediction.store(none);
}

}  // namespace kavrel::link
