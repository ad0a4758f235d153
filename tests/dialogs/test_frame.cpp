// The shared dialog frame: caption strip, dragging by the strip, and the "X".
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "DialogTestSupport.h"
#include "TfrmAddSerVer.h"
#include "tApp.h"

namespace {
// Sends one mouse event to the caption strip at a global position.
void stripEvent(tDialogFrame& dlg, QEvent::Type type, QPoint global, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
  QWidget* strip = dlg.captionLabel()->parentWidget();
  QMouseEvent e(type, QPointF(strip->mapFromGlobal(global)), QPointF(global), button, buttons,
                Qt::NoModifier);
  QCoreApplication::sendEvent(strip, &e);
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
