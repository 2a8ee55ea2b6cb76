#include "core/ui/StatusRow.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>

namespace kavrel::core {

namespace {

constexpr int kGap = 2;           // between two panels
constexpr int kLampSize = 12;     // the lamp's diameter
constexpr int kLampSlot = 18;     // the room the lamp keeps for itself, centred in it
constexpr int kMinimumChars = 4;  // what the stretch panel keeps before the others shrink

}  // namespace

TPanelLabel::TPanelLabel(int designWidth, bool keepWidest, QWidget* parent)
    : QLabel(parent), m_designWidth(designWidth), m_keepWidest(keepWidest) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setTextFormat(Qt::PlainText);
  resize(sizeHint());
}

void TPanelLabel::ShowText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  if (m_keepWidest) m_widest = std::max(m_widest, WidthFor(text));
  if (m_changed) m_changed();
  UpdateToolTip();
}

void TPanelLabel::SetDetails(const QString& details) {
  m_details = details;
  UpdateToolTip();
}

QRect TPanelLabel::TextRect() const {
  // Half an "x" of air on either side, as a framed label keeps.
  const int pad = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
  return contentsRect().adjusted(pad, 0, -pad, 0);
}

int TPanelLabel::WidthFor(const QString& text) const {
  const int pad = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
  return fontMetrics().horizontalAdvance(text) + 2 * pad + 2 * frameWidth();
}

QString TPanelLabel::ShownText() const {
  // The same measure as the panel's width (WidthFor): a text the panel was sized for is never cut.
  const int room = std::max(0, TextRect().width());
  if (fontMetrics().horizontalAdvance(text()) <= room) return text();
  return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

bool TPanelLabel::Elided() const {
  return ShownText() != text();
}

void TPanelLabel::UpdateToolTip() {
  if (!Elided())
    setToolTip(m_details);
  else if (m_details.isEmpty() || m_details.contains(text()))
    setToolTip(m_details.isEmpty() ? text() : m_details);
  else
    setToolTip(text() + QLatin1Char('\n') + m_details);
}

QSize TPanelLabel::sizeHint() const {
  const int height = std::max(QLabel::sizeHint().height(), fontMetrics().height() + 2 * frameWidth());
  // An empty panel keeps its design width; one with a text is as wide as that text (or the widest
  // it has shown), so that every value shows whole and the identity gets all that is left.
  const int width = text().isEmpty() && m_widest == 0 ? m_designWidth : std::max(m_widest, WidthFor(text()));
  return {width, height};
}

QSize TPanelLabel::minimumSizeHint() const {
  return {WidthFor(QString(kMinimumChars, QLatin1Char('x'))), sizeHint().height()};
}

void TPanelLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, TextRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), ShownText(),
                        foregroundRole());
}

void TPanelLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  UpdateToolTip();
}

TStatusRow::TStatusRow(const std::vector<int>& designWidths, int stretchPanel, QWidget* parent)
    : QWidget(parent), m_stretch(stretchPanel) {
  for (std::size_t i = 0; i < designWidths.size(); ++i) {
    const bool stretch = static_cast<int>(i) == stretchPanel;
    auto* panel = new TPanelLabel(designWidths[i], !stretch, this);
    panel->setObjectName(QStringLiteral("Panel%1").arg(i));
    panel->SetOnTextShown([this] { Arrange(); });
    m_panels.push_back(panel);
  }
  m_lamp = new QLabel(this);
  m_lamp->setObjectName(QStringLiteral("LinkLamp"));
  m_lamp->setFixedSize(kLampSize, kLampSize);
  m_health = new TPanelLabel(0, false, this);
  m_health->setObjectName(QStringLiteral("LinkHealth"));
  m_health->setFrameStyle(QFrame::NoFrame);
  m_health->SetOnTextShown([this] { Arrange(); });
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize TStatusRow::sizeHint() const {
  int width = kLampSlot + m_health->sizeHint().width() + kGap * static_cast<int>(m_panels.size() + 1);
  int height = m_health->sizeHint().height();
  for (const TPanelLabel* p : m_panels) {
    width += p->sizeHint().width();
    height = std::max(height, p->sizeHint().height());
  }
  return {width, height};
}

QSize TStatusRow::minimumSizeHint() const {
  return {0, sizeHint().height()};
}

void TStatusRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void TStatusRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Arrange();
}

void TStatusRow::Arrange() {
  // The text panels in order, the health text last; the lamp's slot sits before the health text.
  std::vector<TPanelLabel*> texts = m_panels;
  texts.push_back(m_health);
  if (!isVisible()) {
    // Not laid out by the status bar yet: every panel as wide as it wants to be.
    for (TPanelLabel* p : texts) p->resize(p->sizeHint());
    return;
  }
  std::vector<int> widths;
  int wanted = 0;
  for (const TPanelLabel* p : texts) {
    widths.push_back(p->sizeHint().width());
    wanted += widths.back();
  }
  const int room = width() - kLampSlot - kGap * static_cast<int>(texts.size());
  const std::size_t stretch = static_cast<std::size_t>(m_stretch);
  if (wanted <= room) {
    widths[stretch] += room - wanted;
  } else {
    int over = wanted - room;
    // The stretch panel first, down to a few characters...
    const int floor = std::min(widths[stretch], texts[stretch]->minimumSizeHint().width());
    const int given = std::min(over, widths[stretch] - floor);
    widths[stretch] -= given;
    over -= given;
    // ...then all alike, in proportion to their widths.
    if (over > 0) {
      const int total = wanted - given;
      const double keep = total > 0 ? std::max(0.0, double(total - over) / total) : 0.0;
      for (int& w : widths) w = static_cast<int>(w * keep);
    }
  }
  const int height = this->height();
  int x = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == m_health) {
      m_lamp->move(x + (kLampSlot - kLampSize) / 2, (height - kLampSize) / 2);
      x += kLampSlot + kGap;
    }
    texts[i]->setGeometry(x, 0, widths[i], height);
    x += widths[i] + kGap;
  }
}

}  // namespace kavrel::core
