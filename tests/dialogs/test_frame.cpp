// The shared dialog frame: caption strip, dragging by the strip, and the "X".
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "DialogTestSupport.h"
#include "MessageBox.h"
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
