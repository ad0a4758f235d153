#include "tTheme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include "tIniFile.h"

namespace {

// What the application looked like before the dark look was first put in force.
struct tLightLook {
  bool saved = false;
  QString style;
  QPalette palette;
};

struct tThemeState {
  bool dark = false;
  tLightLook light;
};

tThemeState& state() {
  static tThemeState s;
  return s;
}

}  // namespace

bool tTheme::stored(const std::filesystem::path& ini) {
  return tIniFile(ini).readInteger("view", "DarkTheme", 0) != 0;
}

void tTheme::store(const std::filesystem::path& ini, bool dark) {
  tIniFile(ini).writeValues("view", {{"DarkTheme", dark ? "1" : "0"}});
}

bool tTheme::dark() {
  return state().dark;
}

QPalette tTheme::darkPalette() {
  // Greys dark enough for a dimmed control room, with text well above them in contrast; the
  // highlight stays blue so that a selected row is still seen at a glance.
  const QColor window(45, 47, 51);
  const QColor base(30, 31, 34);
  const QColor text(225, 228, 232);
  const QColor disabled(125, 128, 133);
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(40, 42, 46));
  p.setColor(QPalette::ToolTipBase, QColor(60, 63, 68));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabled);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(55, 58, 63));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 90, 90));
  p.setColor(QPalette::Light, QColor(75, 78, 84));
  p.setColor(QPalette::Midlight, QColor(62, 65, 70));
  p.setColor(QPalette::Mid, QColor(40, 42, 46));
  p.setColor(QPalette::Dark, QColor(22, 23, 25));
  p.setColor(QPalette::Shadow, QColor(10, 10, 12));
  p.setColor(QPalette::Highlight, QColor(42, 110, 190));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(110, 170, 255));
  p.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  return p;
}

void tTheme::apply(bool dark) {
  tThemeState& s = state();
  if (dark == s.dark) return;
  if (dark) {
    if (!s.light.saved) s.light = {true, QApplication::style()->name(), QApplication::palette()};
    // Fusion draws every surface from the palette; native styles may keep their own light greys.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
  } else {
    if (QStyle* before = QStyleFactory::create(s.light.style)) QApplication::setStyle(before);
    QApplication::setPalette(s.light.palette);
  }
  s.dark = dark;
}

QColor tTheme::linkText() {
  // The status bar's "hot-light" blue of the light look is too dark to read on the dark one.
  return dark() ? QColor(110, 170, 255) : QColor(0, 102, 204);
}
