// The event log viewer: description texts and colours per kind, the day-range query, delete and CSV export.
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "DialogTestSupport.h"
#include "LogText.h"
#include "TFrmLog.h"
#include "tApp.h"
#include "tClientDb.h"
#include "tLogModel.h"

namespace {
// Builds a log record from the four fields that the description and colour functions are tested
// on. Kind and level are cast to uint16_t, so the kind 300 used below still fits unchanged.
tsyslog row(int fevent, int64_t faddr = 0, int32_t fport = 0, int flevel = 0) {
  tsyslog l;
  l.fevent = static_cast<uint16_t>(fevent);
  l.faddr = faddr;
  l.fport = fport;
  l.flevel = static_cast<uint16_t>(flevel);
  return l;
}

// Pairs one record with the exact description expected for it; the text is converted from UTF-8
// when compared.
struct tTextCase {
  tsyslog log;
  const char* text;  // UTF-8
};
}  // namespace

TEST(LogText, DescriptionOfEveryKind) {
  // Each kind is covered in the order of its number. For kinds 17 and 18, faddr picks the
  // indicator and fport picks a group: with C-LINK, port 4 gives "13~16" (four numbers per port),
  // port 0 gives no number, and port 5 gives an empty description. Level 0 appends " no signal"
  // and level 1 appends "  signal". Power amounts are scaled and rounded to one decimal:
  // 1234500000 nA is 1234.5 mA, 52515000 µV is 52.5 V, and 12345678900000 pW is 12.3 W. Kinds 28
  // and 300 have no text.
  const tTextCase cases[] = {
      {row(0), "User Login"},
      {row(1), "Device Offline"},
      {row(2), "Device Online"},
      {row(3, 2), "2号卡槽拔出"},
      {row(4, 2), "2号卡插上"},
      {row(5, 3), "3号卡，电口1无信号"},
      {row(6, 3), "3号卡，电口1有信号"},
      {row(7, 3), "3号卡，电口2无信号"},
      {row(8, 3), "3号卡，电口2有信号"},
      {row(9, 4), "4号卡，光纤无信号"},
      {row(10, 4), "4号卡，光纤有信号"},
      {row(11, 5), "5号卡发送端，光纤无信号"},
      {row(12, 5), "5号卡发送端，光纤有信号"},
      {row(13, 6), "6号卡发送端，电口1无信号"},
      {row(14, 6), "6号卡发送端，电口1有信号"},
      {row(15, 7), "7号卡发送端，电口2无信号"},
      {row(16, 16), "16号卡发送端，电口2有信号"},
      // EoC indicators, with the signal text (" no signal" / "  signal").
      {row(17, 1, 0, 0), "C-LINK no signal"},
      {row(17, 1, 4, 1), "C-LINK 13~16  signal"},
      {row(17, 1, 5, 1), ""},
      {row(17, 2, 0, 1), "IP-LINK  signal"},
      {row(17, 2, 7, 0), "IP-LINK 7 no signal"},
      {row(17, 3, 0, 0), "P-MAX no signal"},
      {row(17, 3, 2, 1), "I-MAX 5~8  signal"},
      {row(17, 3, 5, 1), ""},
      {row(17, 4, 9, 1), "POC 9  signal"},
      {row(17, 5, 0, 0), "IP-LINK no signal"},
      {row(17, 5, 3, 0), "OPT  no signal"},
      {row(17, 6, 0, 1), ""},
      {row(17, 0, 0, 1), ""},
      // EoU indicators differ in U-LINK and POW.
      {row(18, 1, 0, 1), "U-LINK  signal"},
      {row(18, 1, 3, 0), "U-LINK 9~12 no signal"},
      {row(18, 1, 5, 1), "U-LINK 1  signal"},
      {row(18, 1, 20, 0), "U-LINK 16 no signal"},
      {row(18, 4, 2, 0), "POW 2 no signal"},
      {row(18, 3, 1, 1), "I-MAX 1~4  signal"},
      {row(19), "Server Offline"},
      {row(20), "Server Online"},
      {row(21, 0, 0, 0), "PoE1  no signal"},
      {row(21, 0, 3, 1), "PoE4   signal"},
      {row(21, 0, 4, 1), ""},
      {row(21, 0, 5, 1), ""},
      {row(21, 0, 8, 0), "I-MAX  no signal"},
      {row(21, 0, 9, 1), "C-LINK   signal"},
      {row(21, 0, 10, 0), "PWR  no signal"},
      {row(21, 0, 11, 0), "POC  no signal"},
      {row(21, 0, 12, 0), "Link4  no signal"},
      {row(21, 0, 15, 1), "Link1   signal"},
      {row(21, 0, 16, 1), ""},
      // Power alarms: nanoamperes, microvolts, picowatts.
      {row(22, 1234500000, 3), "The Current of POC-3 is 1234.5mA  and Abnormal "},
      {row(23, 52515000, 1), "The  Voltage of POC-1 is 52.5V  and Abnormal "},
      {row(24, 6400000000000, 16), "The Power of POC-16 is 6.4W  and Abnormal "},
      {row(25, 1234500000, 3), "The Current of POC-3 is 1234.5mA and has returned to normal. "},
      {row(26, 0, 2), "The  Voltage of POC-2 is 0.0V and has returned to normal. "},
      {row(27, 12345678900000, 4), "The Power of POC-4 is 12.3W and has returned to normal. "},
      {row(28), ""},
      {row(300, 1, 1, 1), ""},
  };
  // On a mismatch the message prints all four input fields, so the failing case can be told apart
  // from the many rows that share a kind.
  for (const auto& c : cases)
    EXPECT_EQ(logDescription(c.log), QString::fromUtf8(c.text))
        << "kind " << c.log.fevent << " N " << c.log.faddr << " P " << c.log.fport << " level "
        << c.log.flevel;
}

// logColourKey reduces a record to a key and logBackground maps that key to a colour or to none,
// so only the outcome is pinned, not the key's value. Kinds 1, 3, 15 and 19 come out red and kinds
// 2 and 16 yellow. Kind 17 goes by level (0 red, 1 yellow). Kind 20, the power alarms and unknown
// kinds get no background.
TEST(LogText, ColourKeysAndBackgrounds) {
  const QColor grey(128, 128, 128), red(Qt::red), yellow(Qt::yellow);
  const struct {
    tsyslog log;
    std::optional<QColor> background;
  } cases[] = {
      {row(0), grey},          {row(1), red},
      {row(2), yellow},        {row(3), red},
      {row(16), yellow},       {row(15), red},
      {row(19), red},          {row(20), std::nullopt},
      {row(17, 1, 0, 0), red}, {row(17, 1, 0, 1), yellow},
      {row(18, 4, 1, 0), red}, {row(21, 0, 9, 3), yellow},
      {row(22), std::nullopt}, {row(27), std::nullopt},
      {row(40), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(logBackground(logColourKey(c.log)), c.background) << "kind " << c.log.fevent;
}

// Each row's site stays beside its row as rows are removed; a model given no sites (or a count that
// does not match) shows every row as the main site's.
TEST(LogModel, SitesStayWithTheirRows) {
  // Builds five records of kind 1 with Ids 1 to 5; the comma expression gives each new element its
  // Id at once.
  tsyslogs logs;
  for (int id = 1; id <= 5; ++id) logs.push_back(row(1)), logs.back().fId = id;
  tLogModel model;
  model.setLogs(logs, {"", "east", "west", "", "east"});
  // removeLog(1) takes out Id 2 ("east"). removeLogs({0, 2}) then works on the shortened list and
  // takes out Id 1 and Id 4, which leaves Id 3 with "west" and Id 5 with "east".
  model.removeLog(1);
  model.removeLogs({0, 2});
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(std::tuple(model.log(0).fId, model.site(0)), std::tuple(3, std::string("west")));
  EXPECT_EQ(std::tuple(model.log(1).fId, model.site(1)), std::tuple(5, std::string("east")));
  // Without a site list the last row reads as the empty key. With one key for five rows even the
  // first row does, so a list of the wrong length is not used.
  model.setLogs(logs);
  EXPECT_EQ(model.site(4), "");
  model.setLogs(logs, {"east"});
  EXPECT_EQ(model.site(0), "");
}

// Each test gets a shown log dialog over the application's database. Rows are written straight
// into SysLOG, and the model's list and the table's contents are read back separately, so a test
// can tell what was shown from what was stored.
class LogViewerTest : public DialogTest {
 protected:
  // Values are bound as ?1 to ?7, with integers widened to int64_t. ftime is stored as given, so a
  // test can store a bare date.
  void addRow(int id, const std::string& fip, int fevent, const std::string& ftime, int64_t faddr = 0,
              int fport = 0, int flevel = 0) {
    app->db().execsql(
        "insert into SysLOG(Id,fip,faddr,fport,fevent,flevel,ftime) values (?1,?2,?3,?4,?5,?6,?7)",
        {int64_t{id}, fip, faddr, int64_t{fport}, int64_t{fevent}, int64_t{flevel}, ftime});
  }
  // Sets both pickers and then clicks Query, which lists the rows of that range in the model.
  void queryDays(QDate start, QDate end) {
    dlg.startDate()->setDate(start);
    dlg.endDate()->setDate(end);
    QTest::mouseClick(dlg.queryButton(), Qt::LeftButton);
  }
  // Returns the Ids in the order the model holds them, which is the order the query returned them.
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const auto& l : dlg.model()->logs()) out.push_back(l.fId);
    return out;
  }
  // Returns what the table holds, independent of the model, so a failed or refused delete can be
  // seen in the store.
  std::vector<int> storedIds() {
    std::vector<int> out;
    for (tDbResult r = app->db().query("select Id from SysLOG order by Id"); !r.eof(); r.next())
      out.push_back(static_cast<int>(r.fieldAsInteger("Id")));
    return out;
  }
  void SetUp() override { dlg.show(); }
  // The day before the dialog opened and after: the run may cross midnight in between.
  const QDate dayBeforeOpening = QDate::currentDate();
  // Members are initialised in declaration order, so the dialog is built between the two readings
  // of the date and its opening day must equal one of them.
  TFrmLog dlg{*app};
  const QDate dayAfterOpening = QDate::currentDate();
};

TEST_F(LogViewerTest, OpensOnTodayToTomorrowAndListsTodaysEvents) {
  // The start picker shows the opening day and the end picker the next day.
  const QDate today = dlg.startDate()->date();
  EXPECT_TRUE(today == dayBeforeOpening || today == dayAfterOpening) << today.toString().toStdString();
  EXPECT_EQ(dlg.endDate()->date(), today.addDays(1));
  // Formats a day as yyyy-MM-dd followed by the given time, which is the text form stored in ftime
  // and shown in the time column.
  const auto day = [](QDate d, const char* time) { return d.toString("yyyy-MM-dd").toStdString() + time; };
  addRow(1, "10.0.0.5", 1, day(today.addDays(-1), " 23:59:59"));
  addRow(2, "admin", 0, day(today, " 08:15:00"));
  addRow(3, "10.0.0.5", 2, day(today, " 23:59:59"));
  addRow(4, "10.0.0.5", 1, day(today.addDays(1), " 00:00:01"));
  // The rows just before today and just after tomorrow's midnight stay out, while both ends of
  // today come in, so the listed range runs from the start day's midnight to the end day's
  // midnight.
  QTest::mouseClick(dlg.queryButton(), Qt::LeftButton);
  EXPECT_EQ(ids(), (std::vector<int>{2, 3}));
  EXPECT_EQ(dlg.model()->cellText(0, tLogModel::ColTime), QString::fromStdString(day(today, " 08:15:00")));
  EXPECT_EQ(dlg.model()->cellText(0, tLogModel::ColObject), "admin");
  EXPECT_EQ(dlg.model()->cellText(0, tLogModel::ColDescription), "User Login");
}

TEST_F(LogViewerTest, SameDayInBothPickersMatchesOnlyThatMidnight) {
  // Stores rows one second on either side of midnight, plus one stored as a bare date.
  addRow(1, "a", 1, "2026-03-04 23:59:59");
  addRow(2, "a", 1, "2026-03-05");
  addRow(3, "a", 1, "2026-03-05 00:00:01");
  addRow(4, "a", 1, "2026-03-05 12:00:00");
  // Equal days still list the row whose time is that day's midnight (here the bare-date row), and
  // nothing later.
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
  EXPECT_EQ(ids(), (std::vector<int>{2}));
  // The bare midnight row shows a full time.
  EXPECT_EQ(dlg.model()->cellText(0, tLogModel::ColTime), "2026-03-05 00:00:00");
  // Moving the end one day later brings in the rest of the 5th, but nothing from the 4th.
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
  EXPECT_EQ(ids(), (std::vector<int>{2, 3, 4}));
}

TEST_F(LogViewerTest, DeviceFilterIsAnExactMatchOnTheObject) {
  addRow(1, "10.0.0.5", 1, "2026-03-05 10:00:00");
  addRow(2, "10.0.0.50", 1, "2026-03-05 10:00:01");
  addRow(3, "admin", 0, "2026-03-05 10:00:02");
  dlg.deviceEdit()->setText("10.0.0.5");
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));  // not ticked: no filter
  dlg.deviceCheck()->setChecked(true);
  // Typing in the box alone changes nothing; the query narrows the rows only once the box is
  // ticked.
  QTest::mouseClick(dlg.queryButton(), Qt::LeftButton);
  EXPECT_EQ(ids(), (std::vector<int>{1}));
  // A quote in the box is only text.
  dlg.deviceEdit()->setText("x' or '1'='1");
  QTest::mouseClick(dlg.queryButton(), Qt::LeftButton);
  // The quoted text matches no object, so nothing is listed.
  EXPECT_TRUE(ids().empty());
}

TEST_F(LogViewerTest, DeleteRemovesExactlyTheSelectedRows) {
  // Stores Ids 1 to 6 at seconds 1 to 6 of the same minute, so they list in Id order.
  for (int id = 1; id <= 6; ++id) addRow(id, "a", 1, "2026-03-05 10:00:0" + std::to_string(id));
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
  ASSERT_EQ(dlg.model()->rowCount(), 6);
  auto* sel = dlg.view()->selectionModel();
  // Rows 0, 2, 3 and 5 hold Ids 1, 3, 4 and 6, which should leave Ids 2 and 5.
  for (int r : {0, 2, 3, 5})
    sel->select(dlg.model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The spies show how the model takes the deletion: one reset and no per-row removals.
  QSignalSpy resets(dlg.model(), &QAbstractItemModel::modelReset);
  QSignalSpy removals(dlg.model(), &QAbstractItemModel::rowsRemoved);
  // Asked first; No (the default answer) deletes nothing.
  QTest::mouseClick(dlg.deleteButton(), Qt::LeftButton);
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_TRUE(messages.boxes[0].yesNo);
  // The question counts the selected rows, here four.
  EXPECT_TRUE(messages.last().contains("4 selected log rows")) << messages.last().toStdString();
  EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(dlg.model()->rowCount(), 6);
  // The stub now answers Yes, so the same click deletes.
  messages.answer = true;
  QTest::mouseClick(dlg.deleteButton(), Qt::LeftButton);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(removals.count(), 0);
  EXPECT_EQ(ids(), (std::vector<int>{2, 5}));
  EXPECT_EQ(storedIds(), (std::vector<int>{2, 5}));
  // Nothing selected: nothing asked, nothing deleted.
  dlg.view()->clearSelection();
  messages.boxes.clear();
  QTest::mouseClick(dlg.deleteButton(), Qt::LeftButton);
  EXPECT_TRUE(messages.boxes.empty());
  EXPECT_EQ(storedIds(), (std::vector<int>{2, 5}));
}

// The rows go together or not at all: a statement failing half-way leaves the table and the list as they
// were.
TEST_F(LogViewerTest, DeletingManyRowsIsOneTransaction) {
  for (int id = 1; id <= 6; ++id) addRow(id, "a", 1, "2026-03-05 10:00:0" + std::to_string(id));
  // The trigger aborts the delete of Id 6 with its own message, so the delete fails only at the
  // last row.
  app->db().execsql(
      "create trigger keep_six before delete on SysLOG when old.Id = 6 begin select raise(abort, 'row 6 is "
      "kept'); end");
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
  // Selects every row, so rows 1 to 5 would already be gone before the failing one if each row
  // were deleted on its own.
  dlg.view()->selectAll();
  messages.answer = true;
  QTest::mouseClick(dlg.deleteButton(), Qt::LeftButton);
  ASSERT_EQ(messages.boxes.size(), 2u);  // the question, then the error
  // The error box carries the database's message from the trigger.
  EXPECT_TRUE(messages.last().contains("row 6 is kept")) << messages.last().toStdString();
  EXPECT_EQ(storedIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(LogViewerTest, ExportedObjectsCannotBecomeFormulas) {
  // Stores an object starting with "=", which a spreadsheet opening the file would otherwise read
  // as a formula.
  addRow(1, "=2+5", 0, "2026-03-05 10:00:00");
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
  const QString path = fdir.filePath("f.csv");
  ASSERT_TRUE(dlg.exportCsv(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The cell is written with a leading apostrophe so it stays text. The line also shows the site
  // "main" for a row stored without one.
  EXPECT_TRUE(f.readAll().endsWith("1,2026-03-05 10:00:00,'=2+5,User Login,main\r\n"));
}

// Texts from outside reach the list as they are: the list draws no markup.
TEST_F(LogViewerTest, ObjectsAreShownAsPlainText) {
  // Stores markup, an entity and a string with a Unicode control character, each as the object of
  // its own row.
  const std::string names[] = {"<b>x</b>", "<img src=/dev/zero>", "&lt;a&gt;", "a\u202Eb"};
  int id = 0;
  for (const std::string& n : names) {
    ++id;
    addRow(id, n, 0, "2026-03-05 10:00:0" + std::to_string(id));
  }
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
  ASSERT_EQ(dlg.model()->rowCount(), 4);
  // Each row must show its stored text as display data and be drawn by the plain styled delegate.
  for (int r = 0; r < 4; ++r) {
    const QModelIndex i = dlg.model()->index(r, tLogModel::ColObject);
    // The stored object column holds at most 15 bytes; what it holds is shown unchanged.
    const std::string& held = dlg.model()->log(r).fip;
    // The held text is a prefix of what was inserted, cut at the column's limit, so longer names
    // such as the image tag arrive shortened.
    EXPECT_EQ(held, names[r].substr(0, held.size()));
    EXPECT_EQ(dlg.model()->data(i, Qt::DisplayRole).toString(), QString::fromStdString(held));
    EXPECT_EQ(dlg.view()->itemDelegateForIndex(i)->metaObject()->className(),
              QStringLiteral("QStyledItemDelegate"));
  }
}

TEST_F(LogViewerTest, RowsCarryTheirColourAndTheUnknownKindStaysPlain) {
  // Stores kind 0, kind 17 with faddr 1 and level 1, and kind 99, which has neither a text nor a
  // colour.
  addRow(1, "a", 0, "2026-03-05 10:00:00");
  addRow(2, "a", 17, "2026-03-05 10:00:01", 1, 0, 1);
  addRow(3, "a", 99, "2026-03-05 10:00:02");
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
  // Reads the background role from column 3 of a row.
  const auto bg = [&](int r) { return dlg.model()->data(dlg.model()->index(r, 3), Qt::BackgroundRole); };
  EXPECT_EQ(bg(0).value<QBrush>().color(), QColor(128, 128, 128));
  EXPECT_EQ(bg(1).value<QBrush>().color(), QColor(Qt::yellow));
  // An unknown kind gives no background value at all, not a default brush.
  EXPECT_FALSE(bg(2).isValid());
  // The row is still listed with its Id, but with an empty description.
  EXPECT_EQ(dlg.model()->cellText(2, tLogModel::ColId), "3");
  EXPECT_EQ(dlg.model()->cellText(2, tLogModel::ColDescription), "");
}

TEST_F(LogViewerTest, ExportWritesTheRowsShownAsUtf8Csv) {
  // Id 7 is a card event with faddr 2. Id 8 has a comma and quotes in its object and a bare-date
  // time. Id 9 falls on the 6th after midnight, so it is outside the range.
  addRow(7, "10.0.0.5", 3, "2026-03-05 10:00:00", 2);
  addRow(8, "a,b \"q\"", 23, "2026-03-05", 52515000, 1);
  addRow(9, "other", 1, "2026-03-06 10:00:00");
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 5).addDays(1));
  const QString path = fdir.filePath("out.csv");
  ASSERT_TRUE(dlg.exportCsv(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file starts with the three UTF-8 byte-order-mark bytes, then the header and one CRLF-ended
  // line per row. The object with a comma is quoted with its inner quotes doubled, the bare date
  // is written as midnight, and the stored 52515000 is written as 52.5V.
  const QByteArray expected =
      "\xEF\xBB\xBF"
      "ID,Time,Object,Description,Site\r\n"
      "7,2026-03-05 10:00:00,10.0.0.5,2号卡槽拔出,main\r\n"
      "8,2026-03-05 00:00:00,\"a,b \"\"q\"\"\",The  Voltage of POC-1 is 52.5V  and Abnormal ,main\r\n";
  EXPECT_EQ(f.readAll(), expected);
  // A path inside a folder that does not exist makes the export return false.
  EXPECT_FALSE(dlg.exportCsv(fdir.filePath("missing/dir/out.csv")));
}

namespace {

// The combo box's entries as shown.
std::vector<QString> entries(const QComboBox* box) {
  std::vector<QString> out;
  for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i));
  return out;
}

void choose(QComboBox* box, const QString& text) {
  // findText gives -1 for a missing entry; the assert then returns from this helper before that
  // index is set, and prints the text that was asked for.
  const int i = box->findText(text);
  ASSERT_GE(i, 0) << text.toStdString();
  box->setCurrentIndex(i);
}

}  // namespace

// An installation that watches the first site only sees the viewer as before: no site column, no
// site filter, the original widths. Rows of a site since removed from sys.ini bring both in, so those
// rows are never shown without saying whose they are. The export has the site in any case.
TEST_F(LogViewerTest, OneSiteShowsNoSiteUntilRowsOfAnotherAppear) {
  // Stores one row with no site key, which is listed as main, and one row of site "gone" on the
  // next day.
  app->db().log().addRows(std::vector<tLogRow>{{"10.0.0.5", 0, 0, 1, 0, {2026, 3, 5, 10, 0, 0}},
                                               {"10.0.0.5", 0, 0, 2, 0, {2026, 3, 6, 10, 0, 0}, "gone"}});
  // Only the first row falls in this range, so only the main site is met and the site column and
  // filter stay hidden.
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
  EXPECT_FALSE(dlg.showsSites());
  EXPECT_TRUE(dlg.view()->isColumnHidden(tLogModel::ColSite));
  EXPECT_FALSE(dlg.siteBox()->isVisible());
  const int widths[] = {90, 180, 220};
  // The first three columns keep widths 90, 180 and 220 while the site column is hidden.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(dlg.view()->columnWidth(c), widths[c]) << "column " << c;
  const QString path = fdir.filePath("one.csv");
  ASSERT_TRUE(dlg.exportCsv(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Even with the column hidden, the export ends every line with the row's site.
  EXPECT_EQ(f.readAll(),
            "\xEF\xBB\xBF"
            "ID,Time,Object,Description,Site\r\n"
            "1,2026-03-05 10:00:00,10.0.0.5,Device Offline,main\r\n");

  // Widening the range to the 7th lists the "gone" row, which brings in the column and the filter,
  // with the new key offered after "main".
  queryDays(QDate(2026, 3, 5), QDate(2026, 3, 7));
  EXPECT_TRUE(dlg.showsSites());
  EXPECT_FALSE(dlg.view()->isColumnHidden(tLogModel::ColSite));
  EXPECT_TRUE(dlg.siteBox()->isVisible());
  EXPECT_EQ(entries(dlg.siteBox()), (std::vector<QString>{"All sites", "main", "gone"}));
  EXPECT_EQ(dlg.model()->cellText(1, tLogModel::ColSite), "gone");
}

// Two configured sites' worth of rows (and one of a site only the rows know), with the same object in
// more than one site: the filter narrows in the store's query, alone and with the object.
class LogSitesTest : public DialogTest {
 protected:
  // The sys.ini file is written before the dialog is made, so its site "east", named "East hall",
  // is known when the dialog opens.
  void SetUp() override {
    std::ofstream(app->workdir() / "sys.ini")
        << "[sys]\nServerIP=127.0.0.1\n\n[site.east]\nName=East hall\nServerIP=10.20.0.2\nPort=8088\n";
    const auto at = [](int second) { return tDateTime{2026, 3, 5, 10, 0, second}; };
    // The rows get Ids 1 to 5 in this order. Rows without a key belong to the main site, and "old"
    // is a key no configuration names.
    app->db().log().addRows(std::vector<tLogRow>{{"10.0.0.5", 0, 0, 1, 0, at(0)},
                                                 {"10.0.0.5", 0, 0, 1, 0, at(1), "east"},
                                                 {"10.0.0.9", 0, 0, 2, 0, at(2), "old"},
                                                 {"admin", 0, 0, 0, 0, at(3)},
                                                 {"10.0.0.6", 0, 0, 2, 0, at(4), "east"}});
    // The dialog is built last, after the file and the rows, and set to the 5th and 6th, which
    // covers all five rows.
    dlg = std::make_unique<TFrmLog>(*app);
    dlg->startDate()->setDate(QDate(2026, 3, 5));
    dlg->endDate()->setDate(QDate(2026, 3, 6));
    dlg->show();
  }
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const auto& l : dlg->model()->logs()) out.push_back(l.fId);
    return out;
  }
  // Returns the site text shown in each row, in row order.
  std::vector<QString> siteColumn() const {
    std::vector<QString> out;
    for (int r = 0; r < dlg->model()->rowCount(); ++r)
      out.push_back(
          dlg->model()->data(dlg->model()->index(r, tLogModel::ColSite), Qt::DisplayRole).toString());
    return out;
  }
  std::unique_ptr<TFrmLog> dlg;
};

TEST_F(LogSitesTest, ConfiguredSitesAreOfferedAtOnceAndTheSiteStandsBesideTheObject) {
  // The configured site is enough to show the filter before any query is run.
  EXPECT_TRUE(dlg->showsSites());
  EXPECT_TRUE(dlg->siteBox()->isVisible());
  EXPECT_EQ(entries(dlg->siteBox()), (std::vector<QString>{"All sites", "main", "east"}));
  // The site's name from sys.ini is the entry's tool tip, while the entry's text is the key.
  EXPECT_EQ(dlg->siteBox()->itemData(2, Qt::ToolTipRole).toString(), "East hall");
  // The site column is moved to the object column's visual place, so it stands beside the object.
  EXPECT_EQ(dlg->view()->horizontalHeader()->visualIndex(tLogModel::ColSite), tLogModel::ColObject);
  EXPECT_EQ(dlg->model()->headerData(tLogModel::ColSite, Qt::Horizontal, Qt::DisplayRole), "Site");
  dlg->queryButton()->click();
  // Rows without a key read "main".
  EXPECT_EQ(siteColumn(), (std::vector<QString>{"main", "east", "old", "main", "east"}));
  // A key met only in the rows is offered after the configured ones.
  EXPECT_EQ(entries(dlg->siteBox()), (std::vector<QString>{"All sites", "main", "east", "old"}));
}

TEST_F(LogSitesTest, TheFilterNarrowsAloneAndWithTheObject) {
  dlg->queryButton()->click();  // meets "old"
  // Each case picks a site entry and an optional exact object, then lists; "All sites" drops the
  // site condition.
  const struct {
    const char* site;
    const char* object;  // nullptr: no object filter
    std::vector<int> ids;
  } cases[] = {
      {"All sites", nullptr, {1, 2, 3, 4, 5}},
      {"main", nullptr, {1, 4}},
      {"east", nullptr, {2, 5}},
      {"old", nullptr, {3}},
      {"east", "10.0.0.5", {2}},
      {"main", "10.0.0.5", {1}},
      {"old", "10.0.0.5", {}},
      {"All sites", "10.0.0.5", {1, 2}},
  };
  for (const auto& c : cases) {
    choose(dlg->siteBox(), c.site);
    // The tick follows each case, so one case's object filter does not carry into the next.
    dlg->deviceCheck()->setChecked(c.object != nullptr);
    dlg->deviceEdit()->setText(c.object ? c.object : "");
    dlg->queryButton()->click();
    EXPECT_EQ(ids(), c.ids) << c.site << " / " << (c.object ? c.object : "-");
    // Every combination, including those that yield no rows, must list without an error box.
    EXPECT_TRUE(messages.boxes.empty()) << messages.last().toStdString();
  }
  // The choice stays when a new key is offered.
  EXPECT_EQ(dlg->siteBox()->currentText(), "All sites");
}

TEST_F(LogSitesTest, ExportHasEachRowsSiteAndDeletingKeepsSitesBesideTheirRows) {
  dlg->queryButton()->click();
  // Row 1 holds Id 2, of site "east".
  dlg->view()->selectionModel()->select(dlg->model()->index(1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  messages.answer = true;
  dlg->deleteButton()->click();
  // Each remaining row keeps its own site. The east rows were at positions 1 and 4, and only the
  // one at 1 was deleted.
  EXPECT_EQ(siteColumn(), (std::vector<QString>{"main", "old", "main", "east"}));
  const QString path = fdir.filePath("sites.csv");
  ASSERT_TRUE(dlg->exportCsv(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(),
            "\xEF\xBB\xBF"
            "ID,Time,Object,Description,Site\r\n"
            "1,2026-03-05 10:00:00,10.0.0.5,Device Offline,main\r\n"
            "3,2026-03-05 10:00:02,10.0.0.9,Device Online,old\r\n"
            "4,2026-03-05 10:00:03,admin,User Login,main\r\n"
            "5,2026-03-05 10:00:04,10.0.0.6,Device Online,east\r\n");
}

// Tab goes from the object box to the site filter; Enter there lists once with the chosen site and
// leaves the dialog open; Escape closes it once. Without further sites Tab skips the hidden filter.
TEST_F(LogSitesTest, TabEnterAndEscapeDoOneThingEach) {
  // Key events go to the active window, so the test waits until the dialog is active before
  // typing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  dlg->deviceEdit()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), dlg->siteBox());
  // Two steps down from "All sites" pass "main" and reach "east".
  QTest::keyClick(dlg->siteBox(), Qt::Key_Down);
  QTest::keyClick(dlg->siteBox(), Qt::Key_Down);
  EXPECT_EQ(dlg->siteBox()->currentText(), "east");
  QSignalSpy queries(dlg->queryButton(), &QPushButton::clicked);
  QSignalSpy finished(dlg.get(), &QDialog::finished);
  // Return in the combo box runs the query once, listing only the east rows, and does not accept
  // the dialog.
  QTest::keyClick(dlg->siteBox(), Qt::Key_Return);
  EXPECT_EQ(queries.count(), 1);
  EXPECT_EQ(ids(), (std::vector<int>{2, 5}));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(finished.count(), 0);
  // Escape rejects the dialog without running another query.
  QTest::keyClick(dlg->siteBox(), Qt::Key_Escape);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  EXPECT_EQ(queries.count(), 1);

  // The file now names no further sites, so the new dialog's filter stays hidden and Tab moves on
  // to the Query button.
  std::ofstream(app->workdir() / "sys.ini") << "[sys]\nServerIP=127.0.0.1\n";
  TFrmLog plain(*app);
  plain.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&plain));
  plain.deviceEdit()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), plain.queryButton());
}
