// "Help" -> "Help File": the named document when the resource folder has it,
// otherwise the manual shipped with the program, otherwise the notice.
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QUrl>

#include "MessageBox.h"
#include "TfrmMain.h"
#include "tApp.h"
#include "tCoreTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Receives what would go to the desktop's browser or office program.
class tUrlCatcher : public QObject {
  Q_OBJECT
 public:
  // With this handler registered, QDesktopServices::openUrl on a file URL calls open() here
  // instead of starting a desktop program.
  tUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  // The handler is unregistered so that no later openUrl call reaches a destroyed catcher.
  ~tUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  std::vector<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

const char* kDoc = "DiD AzE Dazeduv Azazozavod Eroved Users Manual v2 2.doc";

struct Outcome {
  std::vector<QUrl> opened;
  std::vector<QString> messages;
};

// Builds a fresh app and main window for each call and triggers the HelpFile action. Any message
// text goes through the hook, and any opened URL goes to the catcher.
Outcome helpFileWith(const fs::path& data, const fs::path& resources) {
  Outcome out;
  // The hook returns true for every message, so no dialog is shown.
  setMessageHook([&](const QString& text, bool) {
    out.messages.push_back(text);
    return true;
  });
  tUrlCatcher catcher;
  {
    // The inner scope destroys the window and app before the hook is cleared, so nothing they show
    // during teardown escapes the record.
    tApp app(data, resources);
    TfrmMain main(app);
    QAction* help = main.findChild<QAction*>(QStringLiteral("HelpFile"));
    EXPECT_NE(help, nullptr);
    if (help) help->trigger();
  }
  setMessageHook({});
  out.opened = catcher.opened;
  return out;
}

}  // namespace

TEST(HelpFile, NamedDocumentFirstThenShippedManualThenNotice) {
  tTempDir data;
  tTempDir res;
  fs::create_directories(res / "help");

  // With an empty help folder, only the notice appears, naming a help/ path.
  Outcome o = helpFileWith(data.path(), res.path());
  ASSERT_EQ(o.messages.size(), 1u);
  EXPECT_TRUE(o.messages[0].startsWith(QStringLiteral("Sorry,Help File Not Found!\r\nhelp/")));
  EXPECT_TRUE(o.opened.empty());

  // A shipped index.html is opened when the named document is absent.
  writeFileText(res / "help" / "index.html", "<html></html>");
  o = helpFileWith(data.path(), res.path());
  EXPECT_TRUE(o.messages.empty());
  ASSERT_EQ(o.opened.size(), 1u);
  EXPECT_EQ(fs::path(o.opened[0].toLocalFile().toStdString()), res / "help" / "index.html");

  // Once the named document is present, it is opened instead of index.html.
  writeFileText(res.path() / "help" / kDoc, "doc");
  o = helpFileWith(data.path(), res.path());
  EXPECT_TRUE(o.messages.empty());
  ASSERT_EQ(o.opened.size(), 1u);
  EXPECT_EQ(fs::path(o.opened[0].toLocalFile().toStdString()), res.path() / "help" / kDoc);
}

#include "tHelpFileTest.moc"
