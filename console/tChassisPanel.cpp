/*
 * Builds the chassis page from fixed pixel geometry: a stacked widget holds a multi-port picture
 * page and a four-port page, each a picture label with lamps at set points, and a grey device
 * panel sits below. Every lamp and link picture is registered by number in maps, and setEntry,
 * setportlayout and paintLayout reach them that way. paintLayout picks the page from the port type
 * and sets the lamp of each status entry. It then hides the lamps the layout lacks and loads the
 * layout's picture. A picture is loaded again only when its file changes or its label is empty.
 * centre places both parts again on every resize.
 */
#include "tChassisPanel.h"

#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <algorithm>
#include <utility>

#include "tLamp.h"

namespace {

// The picture stack has a fixed size; centre uses its width to put it in the middle of a wider
// page.
constexpr int kPicturesWidth = 926;
constexpr int kPicturesHeight = 271;
constexpr int kPicturesTop = 32;
// The device panel's top on a page tall enough; centre raises it on a shorter one.
constexpr int kPanelTop = 344;
constexpr int kPanelWidth = 448;
constexpr int kPanelHeight = 57;

// A lamp or link picture number and its position inside its holder.
struct tPlace {
  int number, x, y;
};

// Lamps of the multi-port picture, by column from left to right.
constexpr tPlace kMultiLamps[] = {
    {26, 457, 52},  {25, 457, 76},  {27, 457, 100}, {28, 457, 124}, {22, 521, 52},  {21, 521, 76},
    {23, 521, 100}, {24, 521, 124}, {18, 569, 52},  {17, 569, 76},  {19, 569, 100}, {20, 569, 124},
    {14, 632, 51},  {13, 632, 75},  {15, 632, 99},  {16, 632, 123}, {10, 673, 52},  {9, 673, 76},
    {11, 673, 100}, {12, 673, 124}, {6, 714, 52},   {5, 714, 76},   {7, 714, 100},  {8, 714, 124},
    {1, 754, 52},   {2, 754, 76},   {3, 754, 100},  {4, 754, 124},  {29, 378, 114},
};

constexpr tPlace kFourLamps[] = {
    {30, 217, 157}, {31, 217, 179}, {32, 217, 200}, {33, 217, 222},
    {37, 324, 157}, {36, 324, 178}, {35, 324, 201}, {34, 324, 221},
};

// The link pictures are keyed 1, 2, 3 and 5; only these keys reach linkImage and setLinkImage.
constexpr tPlace kLinkImages[] = {{1, 60, 52}, {2, 128, 52}, {3, 252, 52}, {5, 322, 52}};

}  // namespace

tChassisPanel::tChassisPanel(const QDir& base, QWidget* parent) : QWidget(parent), fbase(base) {
  setObjectName(QStringLiteral("cxTabSheet1"));
  fpictures = new QStackedWidget(this);
  fpictures->setObjectName(QStringLiteral("cxPageControl1"));
  fpictures->setFixedSize(kPicturesWidth, kPicturesHeight);
  fmultiPage = buildMultiPage();
  ffourPage = buildFourPage();
  fpictures->addWidget(fmultiPage);
  fpictures->addWidget(ffourPage);
  fdevicePanel = buildDevicePanel();
  centre();
}

QWidget* tChassisPanel::buildMultiPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("cxTabSheet3"));
  auto* holder = new QWidget(page);
  holder->setGeometry(0, 100, 923, 171);
  fimgPort16 = new QLabel(holder);
  fimgPort16->setObjectName(QStringLiteral("imgPort16"));
  fimgPort16->setGeometry(0, 0, 923, 171);
  fimgPort16->setScaledContents(true);
  for (const tPlace& p : kMultiLamps) addLamp(holder, p.number, p.x, p.y);
  return page;
}

QWidget* tChassisPanel::buildFourPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("cxTabSheet4"));
  auto* holder = new QWidget(page);
  // The 445-wide holder is centred in the 926-wide stack: (926 − 445) / 2 = 240.
  holder->setGeometry((kPicturesWidth - 445) / 2, 0, 445, 273);
  holder->setAutoFillBackground(true);
  QPalette pal = holder->palette();
  pal.setColor(QPalette::Window, QColor(135, 206, 235));
  holder->setPalette(pal);
  fimgPort4 = new QLabel(holder);
  fimgPort4->setObjectName(QStringLiteral("imgPort4"));
  fimgPort4->setGeometry(1, 1, 443, 266);
  fimgPort4->setScaledContents(true);
  for (const tPlace& p : kFourLamps) addLamp(holder, p.number, p.x, p.y);
  // Two square lamps, 24 and 32 pixels; prepareFourPage hides both on the video page.
  addLamp(holder, 38, 93, 206, 24, true);
  addLamp(holder, 58, 131, 199, 32, true);
  for (const tPlace& p : kLinkImages) {
    auto* img = new QLabel(holder);
    img->setObjectName(QStringLiteral("Image%1").arg(p.number));
    img->setGeometry(p.x, p.y, 62, 51);
    img->setScaledContents(true);
    flinkImages[p.number] = img;
    // Each link picture starts off, so linkImageOn reads false until setLinkImage turns it on.
    flinkOn[p.number] = false;
  }
  return page;
}

QWidget* tChassisPanel::buildDevicePanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("Panel2"));
  panel->setFixedSize(kPanelWidth, kPanelHeight);
  panel->setAutoFillBackground(true);
  QPalette pal = panel->palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  pal.setColor(QPalette::WindowText, Qt::black);  // the panel stays light grey on the dark look too
  panel->setPalette(pal);
  const char* captions[] = {"Device Name", "Device Addr", "Online Status", "Working Status"};
  const QPoint at[] = {{10, 8}, {10, 32}, {262, 8}, {262, 32}};
  for (int i = 0; i < 4; ++i) {
    auto* c = new QLabel(QString::fromLatin1(captions[i]), panel);
    c->setGeometry(at[i].x(), at[i].y(), 90, 18);
    fcaptions.push_back(c);
  }
  // Name and address come from the server: shown as plain text, never as markup.
  fname = new QLabel(panel);
  fname->setObjectName(QStringLiteral("Label6"));
  fname->setTextFormat(Qt::PlainText);
  fname->setGeometry(100, 8, 150, 18);
  faddr = new QLabel(panel);
  faddr->setObjectName(QStringLiteral("Label7"));
  faddr->setTextFormat(Qt::PlainText);
  faddr->setGeometry(100, 32, 150, 18);
  addLamp(panel, kLampOnline, 362, 9);
  addLamp(panel, kLampWorking, 362, 33);
  return panel;
}

tLamp* tChassisPanel::addLamp(QWidget* parent, int number, int x, int y, int size, bool square) {
  auto* l = new tLamp(number, size, square ? tLamp::Shape::Square : tLamp::Shape::Round, parent);
  l->move(x, y);
  // The number is the map key, so lamp() finds each lamp by number; a later lamp with the same
  // number takes the entry.
  flamps[number] = l;
  return l;
}

tLamp* tChassisPanel::lamp(int number) const {
  const auto it = flamps.find(number);
  // Unknown numbers give null; setEntry checks for this, but showchassis and setportlayout use the
  // result at once, so they may name only lamps built here.
  return it == flamps.end() ? nullptr : it->second;
}

QLabel* tChassisPanel::linkImage(int n) const {
  const auto it = flinkImages.find(n);
  return it == flinkImages.end() ? nullptr : it->second;
}

bool tChassisPanel::linkImageOn(int n) const {
  const auto it = flinkOn.find(n);
  // A number that was never built reads as off.
  return it != flinkOn.end() && it->second;
}

bool tChassisPanel::multiPageShown() const {
  return fpictures->currentWidget() == fmultiPage;
}

void tChassisPanel::showchassis(bool visible) {
  fchassisShown = visible;
  fpictures->setVisible(visible);
  for (QLabel* c : fcaptions) c->setVisible(visible);
  lamp(kLampOnline)->setVisible(visible);
  lamp(kLampWorking)->setVisible(visible);
}

void tChassisPanel::setDevice(const QString& name, const QString& ip) {
  fname->setText(name);
  faddr->setText(ip);
}

void tChassisPanel::setDeviceLamps(bool online, bool working) {
  lamp(kLampOnline)->setOn(online);
  lamp(kLampWorking)->setOn(working);
}

void tChassisPanel::setWorkingLamp(bool working) {
  lamp(kLampWorking)->setOn(working);
}

void tChassisPanel::setEntry(const tEntryLamp& e, bool on) {
  // An entry naming an image drives that link picture only; otherwise its lamp and its second lamp
  // both follow `on`, and either may name no lamp.
  if (e.image != 0) {
    setLinkImage(e.image, on);
    return;
  }
  if (tLamp* l = lamp(e.lamp)) l->setOn(on);
  if (tLamp* l = lamp(e.lamp2)) l->setOn(on);
}

void tChassisPanel::setLinkImage(int n, bool on) {
  QLabel* img = linkImage(n);
  if (img == nullptr) return;
  // exchange stores the new state and returns the old one, which tells showPicture whether the
  // picture is shown already.
  const bool was = std::exchange(flinkOn[n], on);
  if (on)
    showPicture(img, QStringLiteral("res/linkon.jpg"), was);
  else if (!img->pixmap().isNull())
    img->clear();
}

void tChassisPanel::loadPicture(QLabel* target, const QString& relative, QString& record) {
  // `record` holds the last file asked for on this label; asking for it again with a picture
  // present leaves the label alone.
  const bool same = record == relative;
  record = relative;
  showPicture(target, relative, same);
}

// Every status of the device shown draws its page again; a picture that is shown already is
// left as it is, since setting it again repaints it and every lamp on it. A picture that could
// not be loaded is tried again.
void tChassisPanel::showPicture(QLabel* target, const QString& relative, bool shownAlready) {
  if (shownAlready && !target->pixmap().isNull()) return;
  const QPixmap picture(fbase.filePath(relative));
  // A failed load leaves an empty label as it is, but setting the null pixmap clears a different
  // picture that was showing.
  if (picture.isNull() && target->pixmap().isNull()) return;
  target->setPixmap(picture);
}

void tChassisPanel::setportlayout(int ports, bool receiver) {
  // Lamps 1–8, 19, 20, 27 and 28 show only above eight ports.
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 27, 28, 19, 20}) lamp(n)->setVisible(ports > 8);
  // For ten ports the first loop shows them all; then 3, 4, 19 and 20 are hidden again, 15 and 16
  // too, and 24 is shown. Other counts hide 24 and show 15 and 16.
  if (ports == 10) {
    for (int n : {3, 4, 15, 16, 19, 20}) lamp(n)->setVisible(false);
    lamp(24)->setVisible(true);
  } else {
    lamp(24)->setVisible(false);
    lamp(15)->setVisible(true);
    lamp(16)->setVisible(true);
  }
  QString file;
  // Eight ports picks the file by receiver, ten always uses the EOU10 picture, and any other count
  // gets a sixteen-port picture.
  if (ports == 8)
    file = receiver ? QStringLiteral("res/EOU8.jpg") : QStringLiteral("res/EOC8.jpg");
  else if (ports == 10)
    file = QStringLiteral("res/EOU10.jpg");
  else
    file = receiver ? QStringLiteral("res/EOU16.jpg") : QStringLiteral("res/EOC16.jpg");
  loadPicture(fimgPort16, file, fmultiPicture);
}

void tChassisPanel::prepareFourPage(bool video) {
  fpictures->setCurrentWidget(ffourPage);
  lamp(58)->setVisible(!video);
  lamp(38)->setVisible(!video);
  // Link pictures show on the video page only.
  for (auto& [n, img] : flinkImages) img->setVisible(video);
}

void tChassisPanel::paintLayout(int porttype, const MSG_EOC_STATUS_t& status, bool inited) {
  const tLayout layout = layoutOf(porttype);
  const auto entries = entriesOf(layout);
  const auto lamps = lampsOf(layout);
  // Entries and lamps are indexed together, so lampsOf must give at least one lamp for each entry
  // of the layout.
  for (size_t i = 0; i < entries.size(); ++i) setEntry(lamps[i], entryOn(status, entries[i]));
  switch (layout) {
    case tLayout::Multi16:
    case tLayout::Multi8:
      fpictures->setCurrentWidget(fmultiPage);
      setportlayout(layout == tLayout::Multi16 ? 16 : 8, isReceiver(porttype));
      break;
    case tLayout::Multi10:
      fpictures->setCurrentWidget(fmultiPage);
      // The ten-port picture does not depend on the receiver flag, so true is passed.
      setportlayout(10, true);
      // Coax links 9 and 10 have no bits in the status record: their lamps stay off.
      lamp(18)->setOn(false);
      lamp(17)->setOn(false);
      break;
    case tLayout::Four:
      prepareFourPage(false);
      // The ready lamp follows `inited` on the four-port layout only.
      lamp(kLampFourReady)->setOn(inited);
      loadPicture(fimgPort4, pictureOf(porttype), ffourPicture);
      break;
    case tLayout::Video:
      prepareFourPage(true);
      loadPicture(fimgPort4, pictureOf(porttype), ffourPicture);
      break;
  }
}

void tChassisPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  centre();
}

void tChassisPanel::centre() {
  const int w = width();
  // Wider than the stack, the pictures are centred; narrower, they stay at x 0.
  fpictures->move(w > kPicturesWidth ? (w - kPicturesWidth) / 2 : 0, kPicturesTop);
  // The device panel may move left of the page's edge on a narrow page, as the pictures never do.
  // The panel stays whole when the tab bar takes more height than the picture pages leave.
  fdevicePanel->move((w - kPanelWidth) / 2, std::max(0, std::min(kPanelTop, height() - kPanelHeight - 2)));
}
