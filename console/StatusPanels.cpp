/*
 * Creates seven plain-text labels as children of the status bar and returns them in that order.
 * Each gets an initial text, an object name from Panel0 to Panel6 and, except the last, a fixed
 * width. Qt's parent owns the labels; the caller only keeps the pointers.
 */
#include "StatusPanels.h"

#include <QLabel>
#include <QStatusBar>
#include <QString>

std::array<QLabel*, 7> buildStatusPanels(QStatusBar* bar) {
  bar->setObjectName(QStringLiteral("StatusBar_info"));
  bar->setFixedHeight(20);
  bar->setSizeGripEnabled(false);
  const std::array<int, 7> widths = {150, 120, 190, 100, 180, 220, 0};
  const std::array<QString, 7> texts = {QString(),
                                        QString(),
                                        QStringLiteral("Local Protocol：  UDP Protocol   "),
                                        QStringLiteral("Versions：1.0"),
                                        QStringLiteral("Versions：1.0"),
                                        QString(),
                                        QStringLiteral("22121")};
  std::array<QLabel*, 7> panels{};
  for (size_t i = 0; i < 7; ++i) {
    auto* panel = new QLabel(texts[i], bar);
    panel->setObjectName(QStringLiteral("Panel%1").arg(i));
    panel->setTextFormat(Qt::PlainText);  // user and device names are shown as typed or received
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Panels 0, 2 and 4 centre their text; the rest keep the default alignment.
    if (i == 0 || i == 2 || i == 4) panel->setAlignment(Qt::AlignCenter);
    QPalette pal = panel->palette();
    if (i == 3 || i == 5) {
      // Sky blue in either look: its text stays dark.
      panel->setAutoFillBackground(true);
      pal.setColor(QPalette::Window, QColor(135, 206, 235));
      pal.setColor(QPalette::WindowText, Qt::black);
    }
    panel->setPalette(pal);
    // A width of 0 marks the last panel: it gets no fixed width and stretch 1, so it takes
    // whatever room is left.
    if (widths[i] > 0) panel->setFixedWidth(widths[i]);
    bar->addWidget(panel, widths[i] > 0 ? 0 : 1);
    panels[i] = panel;
  }
  return panels;
}
