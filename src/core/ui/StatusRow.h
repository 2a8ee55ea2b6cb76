#pragma once
// The main window's status bar row: the seven value panels, then the link-health lamp and its short
// text, side by side and never one over another. The row lays them out itself: QStatusBar's own
// layout, once the window is narrower than the panels' minimum widths, keeps each widget at its
// minimum width in a smaller slot, so that it runs into its neighbour.
//
// Widths: an empty panel has its design width. A value panel is as wide as the widest text it has
// shown (so the row does not shift with every new value), the health text as its text; the stretch
// panel (the identity) takes what is left. When the row is too narrow, the stretch panel gives up
// its room first, down to a few characters, then every text panel shrinks alike; the lamp keeps its
// place. A panel too narrow for its text shows its start and "…", and its tooltip holds the whole
// text.
//
// UI thread only.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace kavrel::core {

// One panel: plain text in a sunken frame, cut with "…" where the panel is too narrow.
class TPanelLabel : public QLabel {
  Q_OBJECT
 public:
  // designWidth: the width while the panel is empty; keepWidest: the panel keeps the width of the
  // widest text it has shown (a value panel) instead of following its text.
  explicit TPanelLabel(int designWidth, bool keepWidest, QWidget* parent = nullptr);

  // Shows text; the way to change it (the tooltip follows).
  void ShowText(const QString& text);
  // The tooltip while the whole text shows (the link health's details). When the text is cut, the
  // tooltip is the whole text, followed by the details unless they hold it already.
  void SetDetails(const QString& details);
  // Whether the panel shows less than its whole text.
  bool Elided() const;
  // The part of the text the panel shows.
  QString ShownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Called after the text changed (the row lays out again).
  void SetOnTextShown(std::function<void()> changed) { m_changed = std::move(changed); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect TextRect() const;
  int WidthFor(const QString& text) const;
  void UpdateToolTip();

  int m_designWidth;
  bool m_keepWidest;
  int m_widest = 0;
  QString m_details;
  std::function<void()> m_changed;
};

class TStatusRow : public QWidget {
  Q_OBJECT
 public:
  // designWidths: one value panel each (named "Panel0", "Panel1", ...); stretchPanel: the one that
  // takes the room left over. The lamp ("LinkLamp") and the health text ("LinkHealth") follow them.
  TStatusRow(const std::vector<int>& designWidths, int stretchPanel, QWidget* parent = nullptr);

  TPanelLabel* Panel(int index) const { return m_panels[static_cast<std::size_t>(index)]; }
  QLabel* Lamp() const { return m_lamp; }
  TPanelLabel* Health() const { return m_health; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Arrange();

  std::vector<TPanelLabel*> m_panels;
  int m_stretch;
  QLabel* m_lamp;
  TPanelLabel* m_health;
};

}  // namespace kavrel::core
