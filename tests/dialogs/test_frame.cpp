// The shared dialog frame: caption strip, dragging by the strip, and the "X".
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>

#include "DialogTestSupport.h"
#include "MessageBox.h"
#include "TfrmAddSerVer.h"
#include "TfrmNewPassword.h"
#include "TfrmPOC.h"
#include "TfrmTrendPreview.h"
#include "tApp.h"
#include "tMonitor.h"
#include "tTrendSource.h"
#include "tobjBoxMen.h"

namespace {
// Sends one mouse event to the caption strip at a global position.
void stripEvent(tDialogFrame& dlg, QEvent::Type type, QPoint global, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
  QWidget* strip = dlg.captionLabel()->parentWidget();
  QMouseEvent e(type, QPointF(strip->mapFromGlobal(global)), QPointF(global), button, buttons,
                Qt::NoModifier);
  QCoreApplication::sendEvent(strip, &e);
}

// Where the "X" is drawn on the strip: its label is as wide as its text (a wider label would draw
// the text at its left edge, wherever that is) and ends at the strip's right margin.
void expectXAtRightEnd(tDialogFrame& dlg, const char* what) {
  SCOPED_TRACE(what);
  dlg.show();
  QApplication::processEvents();
  QLabel* x = dlg.closeLabel();
  QWidget* strip = x->parentWidget();
  constexpr int kRightMargin = 10;
  EXPECT_EQ(strip->width(), dlg.width());
  EXPECT_EQ(x->width(), x->sizeHint().width());
  EXPECT_EQ(x->geometry().right(), strip->width() - 1 - kRightMargin);
  EXPECT_LT(dlg.captionLabel()->geometry().right(), x->x());
  if (dlg.deviceLabel()->isVisible()) {
    EXPECT_LT(dlg.deviceLabel()->geometry().right(), x->x());
    EXPECT_GT(dlg.deviceLabel()->x(), dlg.captionLabel()->geometry().right());
  }
}
}  // namespace

class FrameTest : public DialogTest {};

TEST_F(FrameTest, DraggingTheStripMovesTheWindowByTheSameDistanceUntilRelease) {
  TfrmAddSerVer dlg(*app);
  dlg.show();
  dlg.move(100, 100);
  EXPECT_EQ(dlg.fx(), -1);
  EXPECT_EQ(dlg.captionLabel()->parentWidget()->height(), tDialogFrame::kStripHeight);
  EXPECT_EQ(dlg.captionLabel()->text(), "   Edit Server Addr");
  // The right button drags as well as the left.
  stripEvent(dlg, QEvent::MouseButtonPress, {150, 110}, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(dlg.fx(), 150);
  stripEvent(dlg, QEvent::MouseMove, {170, 140}, Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(dlg.pos(), QPoint(120, 130));
  stripEvent(dlg, QEvent::MouseMove, {160, 150}, Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(dlg.pos(), QPoint(110, 140));
  stripEvent(dlg, QEvent::MouseButtonRelease, {160, 150}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(dlg.fx(), -1);
  stripEvent(dlg, QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(dlg.pos(), QPoint(110, 140));
}

TEST_F(FrameTest, TheXClosesWithCancel) {
  TfrmAddSerVer dlg(*app);
  dlg.show();
  QTest::mouseClick(dlg.closeLabel(), Qt::LeftButton);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(FrameTest, TheXSitsAtTheRightEndOfTheStripWithOrWithoutADeviceName) {
  {
    TfrmNewPassword password(*app);
    ASSERT_FALSE(password.deviceLabel()->isVisibleTo(&password));
    expectXAtRightEnd(password, "Change Password");
  }
  {
    const tTrendPort port{5, "10.0.0.5", "EOC16-05", 1, 1, {}};
    TfrmTrendPreview preview(*app, port, std::array<tpowalarm, 16>{});
    expectXAtRightEnd(preview, "Rule Preview");
  }
  {
    TfrmAddSerVer server(*app);
    expectXAtRightEnd(server, "Edit Server Addr");
  }
  connectDevices({tTestDevice{}});
  registry->setcurbox(device(0));
  TfrmPOC poc(*monitor);
  poc.show();
  ASSERT_TRUE(poc.deviceLabel()->isVisible());
  expectXAtRightEnd(poc, "PoC Management, with its device");
  // A bare frame, narrow and wide, before and after a device name is set.
  for (const QSize size : {QSize(234, 154), QSize(760, 300)}) {
    tDialogFrame frame(nullptr, QStringLiteral("   Caption"), size);
    expectXAtRightEnd(frame, "bare frame");
    frame.setDeviceCaption("chassis", "10.0.0.5");
    expectXAtRightEnd(frame, "bare frame with a device");
  }
}

// A question guards something that cannot be undone: Enter and Escape both answer No.
TEST(MessageBoxes, QuestionsDefaultToNoAndShowTheirTextAsIs) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QString seenText;
    Qt::TextFormat seenFormat = Qt::AutoText;
    bool seenNoDefault = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seenText = box->text();
      seenFormat = box->textFormat();
      seenNoDefault = box->defaultButton() == box->button(QMessageBox::No);
      QTest::keyClick(box, key);
    });
    EXPECT_FALSE(showmsgbox(nullptr, QStringLiteral("Delete <b>x</b>?"))) << key;
    EXPECT_EQ(seenText, "Delete <b>x</b>?");
    EXPECT_EQ(seenFormat, Qt::PlainText);
    EXPECT_TRUE(seenNoDefault);
  }
  bool yes = false;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      QTest::keyClick(box->button(QMessageBox::Yes), Qt::Key_Space);
  });
  yes = showmsgbox(nullptr, QStringLiteral("Sure?"));
  EXPECT_TRUE(yes);
}

TEST(MessageBoxes, NoticesShowTheirTextAsIs) {
  Qt::TextFormat seenFormat = Qt::AutoText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seenFormat = box->textFormat();
    QTest::keyClick(box, Qt::Key_Return);
  });
  showmsgboxW(nullptr, QStringLiteral("<img src=/dev/zero>"));
  EXPECT_EQ(seenFormat, Qt::PlainText);
}
