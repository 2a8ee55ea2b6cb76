#pragma once
// The session's learned horizon: the line in its settings, learned from every satellite table the
// session takes from a status screen (by the rule in sky/Horizon.h), and handed out by reference as
// the role a window may use (read, reset, save). The recorder asks whether something was learned
// since the last save. UI thread (the session's owner thread) only.

#include <functional>
#include <utility>

#include "sky/Horizon.h"

namespace kavrel::core {

class THorizon final : public sky::TLearnedHorizon {
 public:
  // line: the table (it must outlive this object); save: writes it (with the rest of the settings),
  // true when the file on disk is up to date.
  THorizon(sky::THorizonLine& line, std::function<bool()> save) : m_line(line), m_save(std::move(save)) {}

  const sky::THorizonLine& Line() const override { return m_line; }
  void Reset() override;
  // Writes the settings file; the learned line is then saved.
  bool Save() override;
  // Something was learned (or reset) since the last save.
  bool Unsaved() const { return m_unsaved; }

 private:
  friend class TSession;
  // The session's learning step for one satellite table.
  bool Learn(const sky::TTrackedSatTable& table);
  void Saved() { m_unsaved = false; }

  sky::THorizonLine& m_line;
  std::function<bool()> m_save;
  bool m_unsaved = false;
};

}  // namespace kavrel::core
