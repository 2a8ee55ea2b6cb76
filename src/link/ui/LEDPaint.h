#pragma once
// TLEDPaint: a small lamp drawn by hand, used by the manual command window to show that the
// polling thread has let go of the port. Bevels (outer, then inner), an optional background fill
// and the lamp face (round or rectangular) in the on or off colour.
//
// UI thread only.

#include <QColor>
#include <QWidget>

namespace kavrel::link {

class TLEDPaint : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor BackGround READ BackGround WRITE SetBackGround)
  Q_PROPERTY(TBevel BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(TBevel BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
  Q_PROPERTY(QColor LEDColor READ LEDColor WRITE SetLEDColor)
  Q_PROPERTY(QColor LEDOffColor READ LEDOffColor WRITE SetLEDOffColor)
  Q_PROPERTY(bool LEDOn READ LEDOn WRITE SetLEDOn)
  Q_PROPERTY(TLEDType LEDType READ LEDType WRITE SetLEDType)
  Q_PROPERTY(bool DrawEllipse READ DrawEllipse WRITE SetDrawEllipse)

 public:
  enum class TBevel { None, Lowered, Raised };
  Q_ENUM(TBevel)
  enum class TLEDType { ltRound, ltRect };
  Q_ENUM(TLEDType)

  explicit TLEDPaint(QWidget* parent = nullptr);

  QColor BackGround() const { return m_background; }
  void SetBackGround(const QColor& color);
  TBevel BevelOuter() const { return m_bevelOuter; }
  void SetBevelOuter(TBevel bevel);
  TBevel BevelInner() const { return m_bevelInner; }
  void SetBevelInner(TBevel bevel);
  int BevelWidth() const { return m_bevelWidth; }
  void SetBevelWidth(int width);
  QColor LEDColor() const { return m_ledColor; }
  void SetLEDColor(const QColor& color);
  QColor LEDOffColor() const { return m_ledOffColor; }
  void SetLEDOffColor(const QColor& color);
  bool LEDOn() const { return m_ledOn; }
  // A new value repaints only the lamp face, at once.
  void SetLEDOn(bool on);
  TLEDType LEDType() const { return m_ledType; }
  void SetLEDType(TLEDType type);
  bool DrawEllipse() const { return m_drawEllipse; }
  void SetDrawEllipse(bool draw);

  // The rectangle of the lamp face: the widget inset by the widths of the bevels present.
  QRect FaceRect() const;

  QSize sizeHint() const override { return {19, 19}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int BevelsWidth() const;

  QColor m_background;
  TBevel m_bevelOuter = TBevel::Raised;
  TBevel m_bevelInner = TBevel::Raised;
  int m_bevelWidth = 1;
  QColor m_ledColor = Qt::red;
  QColor m_ledOffColor{128, 0, 0};  // maroon
  bool m_ledOn = false;
  TLEDType m_ledType = TLEDType::ltRound;
  bool m_drawEllipse = false;
};

}  // namespace kavrel::link
