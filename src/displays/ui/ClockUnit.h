#pragma once
// The clock window: the receiver's date and time as twelve glowing tube digits. It keeps no time
// of its own: the session's dispatch gives the receiver's time once per second and the program
// passes it to ShowTime. The window owns only its digits. UI thread only.

#include <QImage>
#include <QWidget>
#include <array>

#include "base/DateTime.h"

namespace kavrel::displays {

class TClockForm : public QWidget {
  Q_OBJECT
 public:
  explicit TClockForm(QWidget* owner = nullptr);

  void ShowTime(base::TDateTime value);
  void DrawDigits(int year, int month, int day, int hour, int minute, int second);

  // Picture k shows the digit k, 45 x 64 pixels, painted by the program itself.
  static QImage MakeDigitPicture(int digit);
  const std::array<QImage, 10>& ImageList1() const { return m_images; }
  // The digits last drawn (all -1 before the first call).
  const std::array<int, 12>& ShownDigits() const { return m_digits; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<QImage, 10> m_images;
  std::array<int, 12> m_digits;
};

}  // namespace kavrel::displays
