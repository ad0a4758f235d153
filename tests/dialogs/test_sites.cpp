// "Sites…" and its editor, driven as an operator would: the list as sys.ini has it, adding, editing,
// refusals with their reason, removing after a question whose default is No, OK writing sys.ini
// and the audit trail, Cancel and Escape writing nothing, and what Enter, Tab and Escape do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "DialogTestSupport.h"
#include "MessageBox.h"
#include "TfrmSiteEdit.h"
#include "TfrmSites.h"
#include "tApp.h"
#include "tClientDb.h"

namespace {

namespace fs = std::filesystem;

// Two sites between an unrelated [sys] and [web] section: east has a Name line, west has none.
// Tests compare sys.ini byte for byte with this text, and the OK test shows [sys] and [web]
// surviving a rewrite.
const char* const kTwoSites =
    "[sys]\nServerIP=10.0.0.1\nalarmsound=1\n\n[site.east]\nName=East hall\nServerIP=10.0.0.2\nPort=8088\n\n"
    "[site.west]\nServerIP=10.0.0.3\nPort=9000\n\n[web]\nenabled=0\n";

class Sites : public DialogTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app->checkuser("admin", "tulpe"));
    app->setServerIp("10.0.0.1");
    app->setLocalParams(8088, 3, 10000, 1);
  }
  fs::path ini() const { return app->workdir() / "sys.ini"; }
  // Binary streams keep the bytes exactly, so written text and readIni() compare without newline
  // translation.
  void writeIni(const std::string& text) const { std::ofstream(ini(), std::ios::binary) << text; }
  std::string readIni() const {
    std::ifstream in(ini(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Flattens each SysAudit row to user|action|object|details, ordered by Id.
  std::vector<std::string> audit() {
    std::vector<std::string> out;
    for (tDbResult r = app->db().query("select * from SysAudit order by Id"); !r.eof(); r.next())
      out.push_back(r.fieldAsString("fuser") + "|" + r.fieldAsString("faction") + "|" +
                    r.fieldAsString("fobject") + "|" + r.fieldAsString("fdetails"));
    return out;
  }
  static QString cell(const TfrmSites& dlg, int row, int col) { return dlg.table()->item(row, col)->text(); }
  static QStringList keys(const TfrmSites& dlg) {
    QStringList out;
    for (int r = 0; r < dlg.table()->rowCount(); ++r) out << cell(dlg, r, TfrmSites::ColKey);
    return out;
  }
  // Waits until the window is exposed and then activates it, so key clicks and focus checks reach
  // the dialog; a failed wait ends only this helper, not the test.
  static void show(QDialog& dlg) {
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
  }
  // An editor run that types into the real editor's fields and presses Save, as an operator would.
  static TfrmSites::EditorRunner typing(const QString& key, const QString& name, const QString& addr,
                                        int port, int* runs = nullptr) {
    // A null key leaves the key field as it is, which edits need because the key is then
    // read-only; runs, when given, counts editor openings, and the editor's result is returned so
    // the caller sees Save or Cancel.
    return [=](TfrmSiteEdit& e) {
      if (runs != nullptr) ++*runs;
      e.show();
      if (!key.isNull()) {
        e.keyEdit()->clear();
        QTest::keyClicks(e.keyEdit(), key);
      }
      e.nameEdit()->clear();
      QTest::keyClicks(e.nameEdit(), name);
      e.addrEdit()->clear();
      QTest::keyClicks(e.addrEdit(), addr);
      e.portSpin()->setValue(port);
      QTest::mouseClick(e.saveButton(), Qt::LeftButton);
      return e.result();
    };
  }
  // Runs `act`, which opens a real message box, and answers the box with `key` once it is up; the
  // box's text and default button are handed back.
  static void answerBox(const std::function<void()>& act, Qt::Key key, QString& text,
                        QString& defaultButton) {
    // The timer is started before act() because act() blocks inside the box's own event loop; the
    // 10 ms ticks fire within that loop and find the box as the active modal widget.
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) {
        if (++ticks > 300) {  // no box after 3 s: whatever blocks is closed, and the checks fail
          poll.stop();
          if (QWidget* w = QApplication::activeModalWidget()) w->close();
        }
        return;
      }
      poll.stop();
      text = box->text();
      // Text and default button are read before the key is sent, since the key closes the box;
      // Return presses the default and Escape the escape button.
      defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
      QTest::keyClick(box, key);
    });
    poll.start(10);
    act();
  }
};

TEST_F(Sites, ListsTheSitesInFileOrderAndTheSectionsLeftOut) {
  // [site.main] comes after [web] yet still yields only the two rows of kTwoSites.
  writeIni(std::string(kTwoSites) + "[site.main]\nServerIP=10.0.0.9\nPort=1\n");
  TfrmSites dlg(*app);
  ASSERT_EQ(dlg.table()->rowCount(), 2);
  // West has no Name line, so its key stands in as its name.
  const QString row0[] = {"east", "East hall", "10.0.0.2", "8088"};
  const QString row1[] = {"west", "west", "10.0.0.3", "9000"};
  for (int c = 0; c < TfrmSites::ColCount; ++c) {
    EXPECT_EQ(cell(dlg, 0, c), row0[c]);
    EXPECT_EQ(cell(dlg, 1, c), row1[c]);
  }
  // The left-out section appears only in the problem label, with its reason, and the first row
  // starts selected.
  EXPECT_FALSE(dlg.problemLabel()->isHidden());
  EXPECT_TRUE(dlg.problemLabel()->text().contains(
      "sys.ini section [site.main] left out: The key \"main\" is reserved"))
      << dlg.problemLabel()->text().toStdString();
  EXPECT_TRUE(dlg.editButton()->isEnabled()) << "the first row is selected";

  // Each dialog reads sys.ini when constructed, so this one sees the rewritten file with no site
  // sections: an empty table, a hidden label, and Edit and Remove disabled.
  writeIni("[sys]\nServerIP=10.0.0.1\n");
  TfrmSites empty(*app);
  EXPECT_EQ(empty.table()->rowCount(), 0);
  EXPECT_TRUE(empty.problemLabel()->isHidden());
  EXPECT_FALSE(empty.editButton()->isEnabled());
  EXPECT_FALSE(empty.removeButton()->isEnabled());
}

TEST_F(Sites, AddEditRemoveThenOkWritesSysIniAndAuditsEachChange) {
  writeIni(kTwoSites);
  TfrmSites dlg(*app);
  show(dlg);

  // Add: the new site goes to the end and is selected.
  dlg.setEditorRunner(typing("lab-1", "Lab", "10.0.0.4", 7000));
  QTest::mouseClick(dlg.addButton(), Qt::LeftButton);
  EXPECT_EQ(keys(dlg), (QStringList{"east", "west", "lab-1"}));
  EXPECT_EQ(dlg.table()->currentRow(), 2);

  // Edit west: the key is shown but cannot be changed, the fields start from the site.
  dlg.table()->selectRow(1);
  // Checks what the editor was given before typing, then reuses typing() with a null key since the
  // key cannot be changed.
  dlg.setEditorRunner([](TfrmSiteEdit& e) {
    EXPECT_EQ(e.keyEdit()->text(), "west");
    EXPECT_TRUE(e.keyEdit()->isReadOnly());
    EXPECT_EQ(e.nameEdit()->text(), "west");
    EXPECT_EQ(e.addrEdit()->text(), "10.0.0.3");
    EXPECT_EQ(e.portSpin()->value(), 9000);
    return typing(QString(), "West hall", "10.0.0.3", 9001)(e);
  });
  QTest::mouseClick(dlg.editButton(), Qt::LeftButton);
  EXPECT_EQ(cell(dlg, 1, TfrmSites::ColName), "West hall");
  EXPECT_EQ(cell(dlg, 1, TfrmSites::ColPort), "9001");

  // Remove east: asked first; No keeps it, Yes removes it.
  dlg.table()->selectRow(0);
  // With the message hook answering No, Remove asks one yes/no question and keeps the row; the
  // question names the site by name, key and address:port.
  messages.answer = false;
  QTest::mouseClick(dlg.removeButton(), Qt::LeftButton);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.boxes[0].yesNo);
  EXPECT_EQ(messages.last(), "Remove the site \"East hall\" (east, 10.0.0.2:8088)?");
  EXPECT_EQ(keys(dlg), (QStringList{"east", "west", "lab-1"}));
  messages.answer = true;
  // A second box answered Yes removes east, leaving two recorded boxes in all.
  QTest::mouseClick(dlg.removeButton(), Qt::LeftButton);
  EXPECT_EQ(keys(dlg), (QStringList{"west", "lab-1"}));

  // Nothing is stored before OK.
  EXPECT_EQ(readIni(), kTwoSites);
  EXPECT_TRUE(audit().empty());

  QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // East's section is gone, west is rewritten in place with a Name line it did not have, and lab-1
  // follows west before [web].
  EXPECT_EQ(readIni(),
            "[sys]\nServerIP=10.0.0.1\nalarmsound=1\n\n[site.west]\nName=West "
            "hall\nServerIP=10.0.0.3\nPort=9001\n\n"
            "[site.lab-1]\nName=Lab\nServerIP=10.0.0.4\nPort=7000\n\n[web]\nenabled=0\n");
  const std::vector<tSiteEntry> expected = {{"west", "West hall", "10.0.0.3", 9001},
                                            {"lab-1", "Lab", "10.0.0.4", 7000}};
  EXPECT_EQ(dlg.sites(), expected);
  // The audit lists deletion, change, addition here, not the order the operator acted in; a change
  // lists each differing field as old -> new, joined by "; ".
  EXPECT_EQ(audit(), (std::vector<std::string>{"admin|Site deleted|east|East hall, 10.0.0.2:8088",
                                               "admin|Site changed|west|name west -> West hall; address "
                                               "10.0.0.3:9000 -> 10.0.0.3:9001",
                                               "admin|Site added|lab-1|Lab, 10.0.0.4:7000"}));
  EXPECT_EQ(messages.boxes.size(), 2u) << "OK asks nothing";
}

// Every kind of refusal, each with its reason under the fields and the cursor where the fault is.
TEST_F(Sites, TheEditorRefusesAnInvalidEntryAndSaysWhy) {
  const tSiteConfig config(ini(), "10.0.0.1", 8088);
  const std::vector<tSiteEntry> others = {{"east", "East hall", "10.0.0.2", 8088}};
  struct Case {
    const char* key;
    const char* name;
    const char* addr;
    int port;
    const char* reason;
    const char* focus;  // object name of the field that gets the cursor
  };
  // Each case has one fault and valid fields before it, so the reason shows which check runs
  // first; letter case is ignored both for the reserved key and for keys already taken.
  const Case cases[] = {
      {"", "x", "10.0.0.5", 1, "The key is empty.", "SiteKey"},
      {"a b", "x", "10.0.0.5", 1, "The key \"a b\" may hold only letters, digits, '-' and '_'.", "SiteKey"},
      {"Main", "x", "10.0.0.5", 1, "The key \"Main\" is reserved: it names the first server.", "SiteKey"},
      {"EAST", "x", "10.0.0.5", 1,
       "The key \"EAST\" is taken by site \"east\" (keys are compared without letter case).", "SiteKey"},
      {"n", "x", "", 1, "The server address is missing.", "SiteAddr"},
      {"n", "x", "10.0.0", 1,
       "\"10.0.0\" is not a server address: enter four numbers from 0 to 255 separated by dots, for example "
       "192.168.1.10.",
       "SiteAddr"},
      {"n", "x", "10.0.0.1", 8088, "10.0.0.1:8088 is the first server's address.", "SiteAddr"},
      {"n", "x", "10.0.0.2", 8088, "10.0.0.2:8088 is already the address of site \"east\".", "SiteAddr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each case gets a new editor with an empty entry and port 8088, so no typing carries over
    // between cases.
    TfrmSiteEdit e(config, {"", "", "", 8088}, false, others);
    show(e);
    EXPECT_TRUE(e.keyEdit()->hasFocus()) << "a new site starts at its key";
    EXPECT_TRUE(e.problemLabel()->text().isEmpty()) << "nothing is wrong before Save is pressed";
    QTest::keyClicks(e.keyEdit(), c.key);
    QTest::keyClicks(e.nameEdit(), c.name);
    QTest::keyClicks(e.addrEdit(), c.addr);
    e.portSpin()->setValue(c.port);
    QTest::mouseClick(e.saveButton(), Qt::LeftButton);
    // A refused Save keeps the editor open and moves the cursor to the field at fault, identified
    // by object name.
    EXPECT_TRUE(e.isVisible());
    EXPECT_NE(e.result(), QDialog::Accepted);
    EXPECT_EQ(e.problemLabel()->text(), c.reason);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focus);
  }

  // After a refusal the reason follows the typing, and Enter saves once the entry is right.
  TfrmSiteEdit e(config, {"", "", "", 8088}, false, others);
  show(e);
  QTest::keyClicks(e.keyEdit(), "main");
  // Return in the key field acts as Save and is refused the same way.
  QTest::keyClick(e.keyEdit(), Qt::Key_Return);
  EXPECT_EQ(e.problemLabel()->text(), "The key \"main\" is reserved: it names the first server.");
  // Once a refusal has been shown, each edit rechecks: "mai" passes the key checks, so the label
  // moves on to the missing address.
  QTest::keyClick(e.keyEdit(), Qt::Key_Backspace);
  EXPECT_EQ(e.problemLabel()->text(), "The server address is missing.");
  QTest::keyClick(e.keyEdit(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), e.addrEdit()) << "Tab goes key, name, address";
  QTest::keyClicks(e.addrEdit(), "10.0.0.7");
  EXPECT_TRUE(e.problemLabel()->text().isEmpty());
  QTest::keyClick(e.addrEdit(), Qt::Key_Return);
  EXPECT_EQ(e.result(), QDialog::Accepted);
  // The name was never typed, so the saved entry takes the key as its name.
  EXPECT_EQ(e.entry(), (tSiteEntry{"mai", "mai", "10.0.0.7", 8088})) << "an empty name is the key";
}

TEST_F(Sites, ACancelledEditorChangesNothing) {
  writeIni(kTwoSites);
  TfrmSites dlg(*app);
  // Escape in the editor rejects it, so neither the edit of the first row nor the add may change
  // the list.
  dlg.setEditorRunner([](TfrmSiteEdit& e) {
    e.show();
    e.nameEdit()->setText("other");
    QTest::keyClick(e.nameEdit(), Qt::Key_Escape);
    return e.result();
  });
  dlg.editSite();
  dlg.addSite();
  EXPECT_EQ(keys(dlg), (QStringList{"east", "west"}));
  EXPECT_EQ(cell(dlg, 0, TfrmSites::ColName), "East hall");
}

TEST_F(Sites, RemoveAsksWithNoAsTheDefault) {
  writeIni(kTwoSites);
  TfrmSites dlg(*app);
  show(dlg);
  // An empty hook lets the real QMessageBox appear, so its default button can be checked.
  setMessageHook({});  // the real box this time
  // Return takes the default and Escape the escape button; both must come out as No for east, the
  // selected first row.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    QString text, defaultButton;
    answerBox([&] { dlg.removeSite(); }, key, text, defaultButton);
    EXPECT_EQ(text, "Remove the site \"East hall\" (east, 10.0.0.2:8088)?");
    EXPECT_EQ(defaultButton.remove('&'), "No");
    EXPECT_EQ(keys(dlg), (QStringList{"east", "west"})) << "answered No by " << key;
  }
  EXPECT_TRUE(dlg.isVisible()) << "Enter and Escape went to the box only";
}

TEST_F(Sites, EscapeCancelsWithoutWriting) {
  writeIni(kTwoSites);
  TfrmSites dlg(*app);
  show(dlg);
  dlg.setEditorRunner(typing("lab", "Lab", "10.0.0.4", 7000));
  dlg.addSite();
  ASSERT_EQ(dlg.table()->rowCount(), 3);
  // Escape rejects even after an addition, and nothing reaches sys.ini or the audit.
  QTest::keyClick(dlg.table(), Qt::Key_Escape);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(readIni(), kTwoSites);
  EXPECT_TRUE(audit().empty());
}

TEST_F(Sites, EnterAndTabDoOneThingEach) {
  writeIni(kTwoSites);
  TfrmSites dlg(*app);
  show(dlg);
  int runs = 0;
  // Every editor run renames east to East and counts itself in runs.
  dlg.setEditorRunner(typing(QString(), "East", "10.0.0.2", 8088, &runs));

  // Enter on a row edits that site, and only that: the dialog stays open.
  dlg.table()->setFocus();
  // Return on the table opens the editor for the current row once and does not accept the dialog.
  QTest::keyClick(dlg.table(), Qt::Key_Return);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cell(dlg, 0, TfrmSites::ColName), "East");
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_NE(dlg.result(), QDialog::Accepted);

  // Tab leaves the list for the buttons; Enter on a focused button presses that button, not OK.
  dlg.activateWindow();
  dlg.table()->setFocus();
  QTest::keyClick(dlg.table(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dlg.addButton());
  QTest::keyClick(dlg.addButton(), Qt::Key_Tab);
  QTest::keyClick(dlg.editButton(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), dlg.removeButton());
  messages.answer = false;
  // Return presses the focused Remove, which asks once (answered No), and does not fall through to
  // OK.
  QTest::keyClick(dlg.removeButton(), Qt::Key_Return);
  EXPECT_EQ(messages.boxes.size(), 1u) << "Remove asked";
  EXPECT_TRUE(dlg.isVisible()) << "and OK was not pressed as well";

  // Enter on OK stores the change and closes.
  dlg.okButton()->setFocus();
  QTest::keyClick(dlg.okButton(), Qt::Key_Return);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // OK writes the earlier rename into east's section.
  EXPECT_NE(readIni().find("[site.east]\nName=East\n"), std::string::npos) << readIni();
  // Enter on OK did not open the editor a second time.
  EXPECT_EQ(runs, 1);
}

TEST_F(Sites, OkWithoutAChangeWritesNothing) {
  // A key holding a space is not valid, so this section is left out of the list.
  const std::string text = std::string(kTwoSites) + "[site.bad key]\nServerIP=10.0.0.9\nPort=1\n";
  writeIni(text);
  TfrmSites dlg(*app);
  show(dlg);
  // With no change, OK writes nothing, so even the left-out section remains byte for byte.
  QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(readIni(), text) << "the section left out stays until a change is saved";
  EXPECT_TRUE(audit().empty());
}

TEST_F(Sites, SavingAChangeDropsTheSectionsLeftOutAndSaysSo) {
  writeIni(std::string(kTwoSites) + "[site.bad key]\nServerIP=10.0.0.9\nPort=1\n");
  TfrmSites dlg(*app);
  show(dlg);
  messages.answer = true;
  // Removing the first row, east, with Yes is the change that makes OK rewrite the file.
  dlg.removeSite();
  QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // The rewrite drops the left-out section and audits it as a deletion with sys.ini as its object,
  // after the site's own deletion.
  EXPECT_EQ(readIni().find("bad key"), std::string::npos) << readIni();
  const auto rows = audit();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "admin|Site deleted|east|East hall, 10.0.0.2:8088");
  // rfind from position 0 returning 0 checks only that the audit text starts with this prefix.
  EXPECT_EQ(rows[1].rfind("admin|Site deleted|sys.ini|sys.ini section [site.bad key] left out: The key", 0),
            0u)
      << rows[1];
}

TEST_F(Sites, AFailedWriteIsShownAndTheDialogStaysOpen) {
  // The relative target resolves beside the link, so the link points at itself and any read of
  // sys.ini fails.
  fs::create_symlink("sys.ini", ini());  // a file that cannot be read: it must not be replaced
  TfrmSites dlg(*app);
  show(dlg);
  // The read failure shows in the problem label as soon as the dialog opens.
  EXPECT_TRUE(dlg.problemLabel()->text().contains("Cannot read")) << dlg.problemLabel()->text().toStdString();
  dlg.setEditorRunner(typing("lab", "Lab", "10.0.0.4", 7000));
  dlg.addSite();
  // OK then fails: one plain message, not a yes/no question, names the path, and the dialog stays
  // open.
  QTest::mouseClick(dlg.okButton(), Qt::LeftButton);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_FALSE(messages.boxes[0].yesNo);
  EXPECT_TRUE(messages.last().contains("Cannot read " + QString::fromStdString(ini().string())))
      << messages.last().toStdString();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(fs::is_symlink(ini()));
  EXPECT_TRUE(audit().empty());
  // The one row is the site added above, since the unreadable file yielded none.
  EXPECT_EQ(dlg.table()->rowCount(), 1) << "the list is kept for another try";
}

}  // namespace
