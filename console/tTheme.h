#pragma once
// The console's two looks: the usual light one and a dark one for night shifts,
// switched from the "View" menu and kept in sys.ini (section "view", key
// "DarkTheme", 0 or 1; missing means light, as before there was a choice).
//
// The dark look is the Fusion style with a dark palette for the whole
// application, so that the dialogs opened later follow it too. Colours that
// carry a meaning (lamps, tree pictures, event and alarm row colours, the
// orange bands) are not touched: only the neutral surfaces and texts change.
#include <QPalette>
#include <filesystem>

class tTheme {
 public:
  // The stored choice; a missing or unreadable file gives light.
  static bool stored(const std::filesystem::path& ini);
  // Throws std::runtime_error naming the file and the reason when it cannot be written.
  static void store(const std::filesystem::path& ini, bool dark);

  // Puts the look in force for the whole application. Light restores the style and palette
  // the application had before dark was first chosen; light while light changes nothing.
  static void apply(bool dark);
  static bool dark();
  static QPalette darkPalette();

  // A link-like text colour that reads on the status bar of either look.
  static QColor linkText();
};
