/*
 * Builds the manual command window in code and keeps its children at fixed distances from the
 * client edges, recomputed in PlaceAnchored on every resize. Showing the window calls the link's
 * Enter and closing it calls Leave; between them each send and each change in the command box
 * renews the activity time. A 100 ms timer, started in the constructor, mirrors the link's Busy
 * state in the lamp and the Send button and closes the window once the activity time is older than
 * the idle limit.
 */
#include "link/ui/CommandUnit.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QResizeEvent>
#include <QShowEvent>

#include "widgets/WindowPlacement.h"

namespace kavrel::link {
namespace {

// Design client size and the distances that the anchors keep (pixels at 96 dpi). The window's
// outer size of 451 x 351 leaves a client area of 443 x 317 under the classic frame; its minimum
// outer size of 446 x 240 leaves 438 x 206.
constexpr int kClientWidth = 443;
constexpr int kClientHeight = 317;
constexpr int kMinClientWidth = 438;
constexpr int kMinClientHeight = 206;
constexpr int kGroupLeft = 5, kGroupTop = 47, kGroupWidth = 429, kGroupHeight = 232;
// The gaps are derived from the design layout: right gap 443 - 5 - 429 = 9, bottom gap 317 - 47 -
// 232 = 38.
constexpr int kGroupRightGap = kClientWidth - kGroupLeft - kGroupWidth;
constexpr int kGroupBottomGap = kClientHeight - kGroupTop - kGroupHeight;
constexpr int kComboLeft = 8, kComboWidth = 346;
// Measured inside the group box: the combo's right gap is 429 - 8 - 346 = 75, and the Send
// button's left edge keeps 429 - 368 = 61 from the group's right edge.
constexpr int kComboRightGap = kGroupWidth - kComboLeft - kComboWidth;
constexpr int kSendLeft = 368, kSendWidth = 49;
constexpr int kSendRightGap = kGroupWidth - kSendLeft;
constexpr int kLabel2Top = 288;
// Label2 stays 317 - 288 = 29 pixels above the bottom edge.
constexpr int kLabel2BottomGap = kClientHeight - kLabel2Top;

QFont DialogFont() {
  QFont font("MS Sans Serif", 8);
  // The style hint lets Qt substitute a sans-serif family when the named one is not installed.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace

// Built once on the first call and returned by reference; entries are sent exactly as they stand
// in the box, so those with parenthesised placeholders go out literally unless the user edits
// them.
const QStringList& ManualCommandList() {
  static const QStringList list{"*CLS",
                                "*IDN?",
                                "*ESR?",
                                "*STB?",
                                ":LED:ACTIVE:ON;",
                                ":LED:ACTIVE:OFF;",
                                ":LED:ENABLED:ON;",
                                ":LED:ALARM:USER ON;",
                                ":PTIME:LEAP:ACC?",
                                ":PTIME:LEAP:GPST?",
                                ":PTIME:LEAP:DUR?",
                                ":PTIME:LEAP:STAT?",
                                ":PTIME:UTC?",
                                ":PTIME:TIME?",
                                ":PTIME:DATE?",
                                ":PTIME:TIME:STRING?",
                                ":PTIME:TZONE?",
                                ":PTIME:TZONE (-12..+12);",
                                ":PTIME:TCODE?",
                                ":PTIME:TCODE:FORM?",
                                ":PTIME:TCODE FORM (F1 | F2);",
                                ":PTIME:TINTERVAL?",
                                ":PTIME:TCOD:CONT 0...;",
                                ":DIAG:LIF:COUNT?",
                                ":DIAG:ROSC:EFC:ABS?",
                                ":DIAG:ROSC:EFC:REL?",
                                ":DIAG:TEST? ALL;",
                                ":DIAG:TEMP?",
                                ":DIAG:TEST:RES?",
                                ":DIAG:GPS:UTC?",
                                ":DIAG:IDEN:GPS?",
                                ":DIAG:LOG:COUNT?",
                                ":DIAG:LOG:READ?",
                                ":DIAG:LOG:READ:ALL?",
                                ":DIAG:LOG:CLE;",
                                ":GPS:INIT:DATE (yr,mo,day);",
                                ":GPS:INIT:TIME (hr,min,sec);",
                                ":GPS:INIT:POS (N,deg,min,sec,W,deg,min,sec,elev);",
                                ":GPS:REF:ADEL?",
                                ":GPS:POS:ACTUAL?",
                                ":GPS:POS:HOLD:LAST?",
                                ":GPS:POS:SURV:STAT:POW?",
                                ":GPS:POS?",
                                ":GPS:POS:SURV ONCE;",
                                ":GPS:POS:SURV:STATE?",
                                ":GPS:POS:SURV:PROG?",
                                ":GPS:SAT:TRAC?",
                                ":GPS:SAT:TRAC:EMAN?",
                                ":GPS:SAT:TRAC:IGN?",
                                ":GPS:SAT:TRAC:INCL?",
                                ":GPS:SAT:TRAC:COUNT?",
                                ":GPS:SAT:VIS:PRED?",
                                ":GPS:SAT:VIS:PRED:COUNT?",
                                ":ROSC:HOLD:REG:LIM:IGN;",
                                ":ROSC:HOLD:DUR:THR?",
                                ":ROSC:HOLD:DUR:THR:EXC?",
                                ":ROSC:HOLD:LIM:THR?",
                                ":ROSC:HOLD:TUNC:PRED?",
                                ":ROSC:HOLD:TUNC:PRES?",
                                ":ROSC:HOLD:WAIT?",
                                ":STAT:OPER:HOLD:COND?",
                                ":STAT:OPER:HARD:COND?",
                                ":STAT:OPER:POW:COND?",
                                ":STAT:OPER:COND?",
                                ":STAT:QUES:COND?",
                                ":STAT:OPER:HOLD:EVEN?",
                                ":STAT:OPER:HARD:EVEN?",
                                ":STAT:OPER:POW:EVEN?",
                                ":STAT:QUES:EVEN?",
                                ":STAT:OPER:HOLD:ENAB?",
                                ":STAT:OPER:HARD:ENAB?",
                                ":STAT:OPER:POW:ENAB?",
                                ":STAT:OPER:ENAB?",
                                ":STAT:QUES:ENAB?",
                                ":STAT:OPER:HOLD:PTR?",
                                ":STAT:OPER:HARD:PTR?",
                                ":STAT:OPER:POW:PTR?",
                                ":STAT:OPER:PTR?",
                                ":STAT:QUES:PTR?",
                                ":STAT:OPER:HOLD:NTR?",
                                ":STAT:OPER:HARD:NTR?",
                                ":STAT:OPER:POW:NTR?",
                                ":STAT:OPER:NTR?",
                                ":STAT:QUES:NTR?",
                                ":STAT:OPER:EVEN?",
                                ":SYNC:FFOM?",
                                ":SYNC:HOLD:TFOM?",
                                ":SYNC:HOLD:TUNC:PRED?",
                                ":SYNC:HOLD:TUC:PRES?",
                                ":SYNC:STAT?",
                                ":SYNC:TINT?",
                                ":SYNC:HOLD:INIT;",
                                ":SYNC:HOLD:REC:INIT;",
                                ":SYNC:HOLD:DUR?",
                                ":SYNC:HOLD:DUR:THR?",
                                ":SNC:HOLD:DUR:THR:EXC?",
                                ":SYNC:HOLD:REC:LIMIT:IGN;",
                                ":SYNC:IMM;",
                                ":SYST:STAT?",
                                ":SYST:STAT:LENG?",
                                ":SYST:ERR?",
                                ":SYST:COMM?",
                                ":SYST:COMM:SER1:BAUD?",
                                ":SYST:COMM:SER1:BITS?",
                                ":SYST:COMM:SER1:FDUP?",
                                ":SYST:COMM:SER1:FDUP 0;",
                                ":SYST:COMM:SER1:FDUP 1;",
                                ":SYST:COMM:SER1:PACE?",
                                ":SYST:COMM:SER1:PAR?",
                                ":SYST:COMM:SER1:SBITS?",
                                ":SYST:PRESET;",
                                ":SYST:COMM:SER:ECHO ON",
                                ":SYST:COMM:SER:ECHO OFF",
                                ""};
  return list;
}

// The window flags make it a top-level window with title bar, system menu and close button even
// though it has a parent.
TCommandForm::TCommandForm(TManualLink& link, base::TClock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_link(link),
      m_clock(clock) {
  setWindowTitle("Kavrel Manual Command Entry");
  widgets::CentreOverOnFirstShow(this, parent ? parent->window() : nullptr);
  setFont(DialogFont());
  // Qt sizes exclude the frame, so the minimum applies to the client area.
  setMinimumSize(kMinClientWidth, kMinClientHeight);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1 = panel;
  Panel1->setObjectName("Panel1");
  // Panel1 and its children keep fixed positions; PlaceAnchored does not move them.
  Panel1->setGeometry(8, 8, 420, 29);
  Label1 = new QLabel("Wait until the yellow LED indicates a stop of the normal communication thread", Panel1);
  Label1->setObjectName("Label1");
  Label1->setGeometry(6, 0, 378, 29);
  Label1->setWordWrap(true);
  LED = new TLEDPaint(Panel1);
  LED->setObjectName("LED");
  LED->setGeometry(389, 5, 20, 20);
  LED->SetLEDColor(Qt::yellow);
  LED->SetLEDOffColor(Qt::black);
  LED->SetDrawEllipse(false);

  GroupBox1 = new QGroupBox("Commands && Answers", this);
  GroupBox1->setObjectName("GroupBox1");
  ComboBox = new QComboBox(GroupBox1);
  ComboBox->setObjectName("ComboBox");
  ComboBox->setEditable(true);
  // Typed commands are sent, not collected into the list.
  ComboBox->setInsertPolicy(QComboBox::NoInsert);
  ComboBox->setMaxVisibleItems(30);
  ComboBox->addItems(ManualCommandList());
  // Set before currentTextChanged is connected, so this initial selection does not touch the
  // activity time.
  ComboBox->setCurrentIndex(ManualCommandList().indexOf("*IDN?"));
  SendButton = new QPushButton("&Send", GroupBox1);
  SendButton->setObjectName("SendButton");
  Console = new TConsole(GroupBox1);
  Console->setObjectName("Console");
  // Only a starting size; FormResize recomputes it from the group box.
  Console->setGeometry(8, 56, 409, 169);
  QFont courier("Courier", 8);
  courier.setStyleHint(QFont::TypeWriter);
  Console->setFont(courier);
  Console->SetCols(1000);
  Console->SetRows(1000);
  Console->SetLineBreak(TLineBreak::CrLf);

  Label2 = new QLabel("Note: Not all units will understand all commands and give a response ", this);
  Label2->setObjectName("Label2");

  connect(SendButton, &QPushButton::clicked, this, [this] { SendButtonClick(); });
  connect(ComboBox, &QComboBox::currentTextChanged, this, [this] { ComboBoxChange(); });
  // Enter in the command field does what the button does, and only when the button may be used.
  connect(ComboBox->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    // Checking the button's state keeps Enter from sending while a cycle is still running.
    if (SendButton->isEnabled()) SendButtonClick();
  });

  // Lays out the children right away, before any show; resizeEvent repeats the layout on later
  // size changes.
  resize(kClientWidth, kClientHeight);
  PlaceAnchored();

  Timer1 = new QTimer(this);
  // The timer starts here and keeps running while the window is hidden, so the idle check also
  // works then.
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
}

void TCommandForm::WriteConsole(const std::string& text) {
  Console->Write(text);
}

void TCommandForm::FormShow() {
  // Starting the activity time at the show makes the idle limit count from the moment manual mode
  // begins.
  m_link.Enter();
  m_activityTime = m_clock.NowUtc();
}

void TCommandForm::FormClose() {
  m_link.Leave();
}

void TCommandForm::Timer1Timer() {
  // The lamp lights and Send is enabled only when the link reports no running cycle.
  const bool busy = m_link.Busy();
  LED->SetLEDOn(!busy);
  SendButton->setEnabled(!busy);
  // The TDateTime difference is scaled by base::kSecondsPerDay into seconds before being compared
  // with the idle limit.
  if ((m_clock.NowUtc() - m_activityTime) * base::kSecondsPerDay > kManualIdleCloseSeconds) {
    // A hidden window gets no close event; clearing ManualMode is all its closing would do.
    if (isVisible()) {
      close();
    } else {
      FormClose();
    }
  }
}

void TCommandForm::SendButtonClick() {
  m_activityTime = m_clock.NowUtc();
  // toLatin1 turns characters outside Latin-1 into '?'.
  const QByteArray command = ComboBox->currentText().toLatin1();
  // A closed port refuses quietly; the console stays as it is.
  m_link.Send(std::string(command.constData(), static_cast<std::size_t>(command.size())) + "\r");
}

void TCommandForm::ComboBoxChange() {
  // Any edit or selection in the box counts as activity and postpones the idle close.
  m_activityTime = m_clock.NowUtc();
}

void TCommandForm::FormResize() {
  // The console keeps 8 pixels on each side and 65 in height (its top of 56 plus 9 below); a 429 x
  // 232 group box gives a 413 x 167 console.
  Console->resize(GroupBox1->width() - 16, GroupBox1->height() - 65);
}

void TCommandForm::PlaceAnchored() {
  // At the minimum client size of 438 x 206 the group box becomes 438 - 5 - 9 = 424 wide and 206 -
  // 47 - 38 = 121 high.
  const int groupWidth = width() - kGroupLeft - kGroupRightGap;
  const int groupHeight = height() - kGroupTop - kGroupBottomGap;
  GroupBox1->setGeometry(kGroupLeft, kGroupTop, groupWidth, groupHeight);
  // The combo stretches with the group box: 424 - 8 - 75 = 341 wide at the minimum size, and 346
  // at the design size.
  ComboBox->setGeometry(kComboLeft, 24, groupWidth - kComboLeft - kComboRightGap, ComboBox->sizeHint().height());
  // The button follows the right edge: at 424 wide it stands at 424 - 61 = 363, and at the design
  // width at 368.
  SendButton->setGeometry(groupWidth - kSendRightGap, 24, kSendWidth, 21);
  // Label2 follows the bottom edge: at a height of 206 it stands at 206 - 29 = 177.
  Label2->setGeometry(8, height() - kLabel2BottomGap, width() - 16, Label2->sizeHint().height());
  FormResize();
}

void TCommandForm::showEvent(QShowEvent* event) {
  // Spontaneous shows come from the window system, for example a restore after minimising; they
  // neither re-enter manual mode nor renew the activity time.
  if (!event->spontaneous()) FormShow();
  QWidget::showEvent(event);
}

void TCommandForm::closeEvent(QCloseEvent* event) {
  // Runs before the base handler, which accepts the event, so Leave is called on every close that
  // reaches this handler.
  FormClose();
  QWidget::closeEvent(event);
}

void TCommandForm::resizeEvent(QResizeEvent* event) {
  // The base handler runs first, and the children are then placed for the new size.
  QWidget::resizeEvent(event);
  PlaceAnchored();
}

}  // namespace kavrel::link
