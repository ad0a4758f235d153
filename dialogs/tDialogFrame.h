#pragma once
// The frame every administration dialog shares: a borderless window with
// rounded corners, an orange caption strip that drags the window, and a white
// bold "X" at the strip's right end. The dialog's own controls go on body().
#include <QDialog>
#include <QPoint>
#include <QString>
#include <initializer_list>
#include <string>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

class tDialogFrame : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kStripHeight = 29;

  // `caption` is shown exactly as given (the callers put the leading blanks in);
  // `clientSize` is the whole window including the strip.
  tDialogFrame(QWidget* parent, const QString& caption, QSize clientSize);

  QWidget* body() const { return fbody; }
  QLabel* captionLabel() const { return fcaption; }
  QLabel* closeLabel() const { return fclose; }
  // The device a dialog acts on, shown after the caption as its name and address.
  QLabel* deviceLabel() const { return fdevice; }
  void setCaption(const QString& caption);
  void setDeviceCaption(const std::string& name, const std::string& ip);
  // Whether the "X" closes the dialog (with the Cancel result). On by default.
  void setCloseOnX(bool on) { fcloseOnX = on; }

  // The caption-drag position; fx() is -1 while no drag is under way.
  int fx() const { return fdrag.x(); }
  int fy() const { return fdrag.y(); }

 protected:
  // "Save", the only default button of a dialog: Enter anywhere in the dialog presses it.
  QPushButton* makeSaveButton();
  // The row along the bottom: a stretch, `buttons` in order, then "Cancel", which closes the
  // dialog with the Cancel result. None of them but the default button takes Enter.
  QHBoxLayout* makeButtonRow(std::initializer_list<QPushButton*> buttons);
  // A bold heading over a sunken horizontal rule, as the configuration dialogs open their body.
  void addHeading(QVBoxLayout* layout, const QString& text);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool stripMouse(QEvent* event);
  void applyRoundedMask();

  QWidget* fstrip = nullptr;
  QLabel* fcaption = nullptr;
  QLabel* fclose = nullptr;
  QLabel* fdevice = nullptr;
  QWidget* fbody = nullptr;
  QPoint fdrag{-1, -1};
  bool fcloseOnX = true;
};
