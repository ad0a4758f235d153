// The dark look: the "View" menu's "Dark Theme" item, what it puts in force, what
// it keeps in sys.ini, that a restart comes up in it, and that text stays readable
// on the surfaces the operator reads (tree, lists, pages, status bar).
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ConsoleFixture.h"
#include "Notification.h"
#include "tActiveAlarmPage.h"
#include "tCoreTestSupport.h"
#include "tDeviceTree.h"
#include "tEventList.h"
#include "tEventListModel.h"
#include "tIniFile.h"
#include "tPocPage.h"
#include "tRowTextDelegate.h"
#include "tTheme.h"

namespace {

// WCAG contrast ratio of two colours: 1 (none) to 21 (black on white); 4.5 reads as body text.
double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The delegate's choice of text colour, as a list would paint a cell with it.
class DelegateProbe : public tRowTextDelegate {
 public:
  using tRowTextDelegate::tRowTextDelegate;
  QColor textOf(const QAbstractItemView& view, const QModelIndex& index) const {
    QStyleOptionViewItem option;
    option.initFrom(&view);
    initStyleOption(&option, index);
    return option.palette.color(QPalette::Text);
  }
};

class ConsoleTheme : public ConsoleTest {
 protected:
  void TearDown() override {
    ConsoleTest::TearDown();
    tTheme::apply(false);  // the application object is shared by the whole test program
  }
  QAction* darkItem() { return main->findChild<QAction*>(QStringLiteral("DarkTheme")); }
  std::string stored() { return tIniFile(dir / "sys.ini").readString("view", "DarkTheme", "none"); }

  // Every surface with its text: the foreground must stand out from the background it is drawn on.
  void expectReadable(const char* look) {
    SCOPED_TRACE(look);
    struct Surface {
      const char* what;
      QWidget* widget;
      QPalette::ColorRole text, background;
    };
    const std::vector<Surface> surfaces = {
        {"tree", main->tree(), QPalette::Text, QPalette::Base},
        {"event list", main->eventList(), QPalette::Text, QPalette::Base},
        {"active alarms", main->alarmPage()->view(), QPalette::Text, QPalette::Base},
        {"PoC grid", main->pocPage()->grid(), QPalette::Text, QPalette::Base},
        {"window", main.get(), QPalette::WindowText, QPalette::Window},
        {"menus", main->menuBar(), QPalette::ButtonText, QPalette::Button},
    };
    for (const Surface& s : surfaces) {
      const QPalette p = s.widget->palette();
      EXPECT_GE(contrast(p.color(s.text), p.color(s.background)), 4.5) << s.what;
    }
    for (QLabel* panel : main->statusBar()->findChildren<QLabel*>()) {
      const QPalette p = panel->palette();
      // Panels that do not fill their background show the status bar's.
      const QColor under = panel->autoFillBackground() ? p.color(QPalette::Window)
                                                       : main->statusBar()->palette().color(QPalette::Window);
      EXPECT_GE(contrast(p.color(QPalette::WindowText), under), 4.5) << panel->objectName().toStdString();
    }
  }
};

TEST_F(ConsoleTheme, DarkThemeIsOffByDefaultAndTheItemSwitchesLookAndSetting) {
  const QPalette light = QApplication::palette();
  const QString lightStyle = QApplication::style()->name();
  openConsole();
  QAction* dark = darkItem();
  ASSERT_NE(dark, nullptr);
  EXPECT_TRUE(dark->isCheckable());
  EXPECT_FALSE(dark->isChecked());
  EXPECT_FALSE(tTheme::dark());
  EXPECT_EQ(stored(), "none") << "nothing is written until the operator chooses";
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), light.color(QPalette::Window));
  expectReadable("light");

  trigger("DarkTheme");
  EXPECT_TRUE(dark->isChecked());
  EXPECT_TRUE(tTheme::dark());
  EXPECT_EQ(stored(), "1");
  EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), tTheme::darkPalette().color(QPalette::Window));
  EXPECT_EQ(main->tree()->palette().color(QPalette::Base), tTheme::darkPalette().color(QPalette::Base));
  EXPECT_LT(main->eventList()->palette().color(QPalette::Base).lightness(), 64);
  expectReadable("dark");
  EXPECT_TRUE(messages.empty());

  trigger("DarkTheme");
  EXPECT_FALSE(dark->isChecked());
  EXPECT_FALSE(tTheme::dark());
  EXPECT_EQ(stored(), "0");
  EXPECT_EQ(QApplication::style()->name(), lightStyle);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), light.color(QPalette::Window));
  EXPECT_EQ(QApplication::palette().color(QPalette::Text), light.color(QPalette::Text));
  expectReadable("light again");
}

TEST_F(ConsoleTheme, ARestartComesUpInTheStoredLook) {
  openConsole();
  trigger("DarkTheme");
  ASSERT_EQ(stored(), "1");
  tTheme::apply(false);  // as a new process would start
  newApp();
  openConsole();
  EXPECT_TRUE(tTheme::dark());
  EXPECT_TRUE(darkItem()->isChecked());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), tTheme::darkPalette().color(QPalette::Window));
  expectReadable("dark after a restart");

  trigger("DarkTheme");
  newApp();
  openConsole();
  EXPECT_FALSE(tTheme::dark());
  EXPECT_FALSE(darkItem()->isChecked());
}

TEST_F(ConsoleTheme, ASettingThatCannotBeStoredLeavesTheLookAsItWas) {
  openConsole();
  std::filesystem::create_directory(dir / "sys.ini");  // neither readable nor replaceable as a file
  trigger("DarkTheme");
  EXPECT_EQ(messages.size(), 1u) << "the reason is shown";
  EXPECT_FALSE(darkItem()->isChecked());
  EXPECT_FALSE(tTheme::dark());
}

TEST_F(ConsoleTheme, UncolouredRowsTakeTheListsTextColourColouredRowsStayBlack) {
  openConsole();
  trigger("DarkTheme");
  post(NTF_SERVER_LINK, 0, 0);  // red row
  post(NTF_SERVER_LINK, 1, 0);  // uncoloured row
  tEventList* list = main->eventList();
  const int rows = eventRows();
  ASSERT_GE(rows, 2);
  const QModelIndex red = list->model()->index(rows - 2, 2);
  const QModelIndex plain = list->model()->index(rows - 1, 2);
  ASSERT_TRUE(red.data(Qt::BackgroundRole).isValid());
  ASSERT_FALSE(plain.data(Qt::BackgroundRole).isValid());
  ASSERT_NE(qobject_cast<tRowTextDelegate*>(list->itemDelegate()), nullptr);
  ASSERT_NE(qobject_cast<tRowTextDelegate*>(main->alarmPage()->view()->itemDelegate()), nullptr);
  const DelegateProbe probe;
  EXPECT_EQ(probe.textOf(*list, red), QColor(Qt::black));
  const QColor plainText = probe.textOf(*list, plain);
  EXPECT_EQ(plainText, list->palette().color(QPalette::Text));
  EXPECT_GE(contrast(plainText, list->palette().color(QPalette::Base)), 4.5);
}

}  // namespace
