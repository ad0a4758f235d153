#pragma once
// The page "Chassis Working Status": the front-panel picture of the current
// device with its lamps (a multi-port page and a four-port page, switched by
// code), and below it the device panel with name, address and two lamps.
#include <QDir>
#include <QWidget>
#include <map>

#include "ChassisLayout.h"

class QLabel;
class QStackedWidget;
class tLamp;

// The lamps the panel drives by name rather than through a status entry (AbLED numbers).
enum tPanelLamp : int {
  kLampMultiReady = 29,  // multi-port chassis initialised
  kLampFourReady = 37,   // four-port chassis initialised
  kLampOnline = 69,      // device panel: on line
  kLampWorking = 70,     // device panel: working, no fault
};

class tChassisPanel : public QWidget {
  Q_OBJECT
 public:
  // `base` is the working directory the "res/" pictures are read from.
  tChassisPanel(const QDir& base, QWidget* parent);

  tLamp* lamp(int number) const;   // AbLED<number>, or none
  QLabel* linkImage(int n) const;  // Image1, Image2, Image3, Image5
  bool linkImageOn(int n) const;
  bool multiPageShown() const;
  QStackedWidget* pictures() const { return fpictures; }
  const QString& multiPicture() const { return fmultiPicture; }  // last file loaded into imgPort16
  const QString& fourPicture() const { return ffourPicture; }    // last file loaded into imgPort4
  QLabel* deviceName() const { return fname; }
  QLabel* deviceAddr() const { return faddr; }

  // Shows or hides the pictures, the four captions and the two lamps of the device panel.
  void showchassis(bool visible);
  bool chassisShown() const { return fchassisShown; }
  void setDevice(const QString& name, const QString& ip);
  void setDeviceLamps(bool online, bool working);
  void setWorkingLamp(bool working);
  void setEntry(const tEntryLamp& e, bool on);
  void setportlayout(int ports, bool receiver);
  // Brings the four-port page forward with the square lamps (four-port) or link pictures (video).
  void prepareFourPage(bool video);
  // Paints a device's whole layout from a status record (the picture part of showbox).
  void paintLayout(int porttype, const MSG_EOC_STATUS_t& status, bool inited);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildMultiPage();
  QWidget* buildFourPage();
  QWidget* buildDevicePanel();
  tLamp* addLamp(QWidget* parent, int number, int x, int y, int size = 16, bool square = false);
  void setLinkImage(int n, bool on);
  void loadPicture(QLabel* target, const QString& relative, QString& record);
  void showPicture(QLabel* target, const QString& relative, bool shownAlready);
  void centre();

  QDir fbase;
  QStackedWidget* fpictures = nullptr;  // cxPageControl1
  QWidget* fmultiPage = nullptr;        // cxTabSheet3
  QWidget* ffourPage = nullptr;         // cxTabSheet4
  QLabel* fimgPort16 = nullptr;
  QLabel* fimgPort4 = nullptr;
  QWidget* fdevicePanel = nullptr;  // Panel2
  QLabel* fname = nullptr;          // Label6
  QLabel* faddr = nullptr;          // Label7
  std::vector<QLabel*> fcaptions;
  std::map<int, tLamp*> flamps;
  std::map<int, QLabel*> flinkImages;
  std::map<int, bool> flinkOn;
  QString fmultiPicture;
  QString ffourPicture;
  bool fchassisShown = true;
};
