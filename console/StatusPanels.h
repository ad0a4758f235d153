#pragma once
// The main window's status bar: seven panels (user, alarm counts, protocol, versions, device,
// silence, port), as the console has always shown them.
#include <array>

class QLabel;
class QStatusBar;

std::array<QLabel*, 7> buildStatusPanels(QStatusBar* bar);
