/*
 * Builds the Active Alarms page around the model and a filtering proxy, then wires them together.
 * The filter box, the site box and the shelved-view button narrow the proxy. Buttons, keys and
 * double clicks turn the selection into request signals that carry alarm ids, and model signals
 * keep the shelved count and the button states current. The selection is read through the proxy,
 * so only shown rows count, and each row is matched to its site by SiteRole. Methods that read
 * rows for a caller flush the model's pending changes first, and a one-second timer redraws the
 * viewport so the durations advance without touching the model.
 */
#include "tActiveAlarmPage.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "tActiveAlarmModel.h"
#include "tActiveAlarms.h"
#include "tAlarmRowFilter.h"

tActiveAlarmPage::tActiveAlarmPage(tActiveAlarms& alarms, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ActiveAlarms"));
  // The model and the proxy are parented to the page, so they live as long as it does, and the
  // proxy must exist before the view takes it at setModel.
  fmodel = new tActiveAlarmModel(alarms, this);
  fproxy = new tAlarmRowFilter(fmodel, this);

  ffilter = new QLineEdit(this);
  ffilter->setObjectName(QStringLiteral("AlarmFilter"));
  ffilter->setPlaceholderText(QStringLiteral("Filter"));
  ffilter->setClearButtonEnabled(true);
  fack = new QPushButton(QStringLiteral("Acknowledge"), this);
  fack->setObjectName(QStringLiteral("AckSelected"));
  fackAll = new QPushButton(QStringLiteral("Acknowledge All"), this);
  fackAll->setObjectName(QStringLiteral("AckAll"));
  fsilence = new QToolButton(this);
  fsilence->setObjectName(QStringLiteral("Silence"));
  fsilence->setText(QStringLiteral("Silence"));
  fsilence->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(fsilence);
  // Each action captures its own minutes, so choosing one emits silenceRequested with 5, 15 or 60;
  // the page itself silences nothing.
  for (int minutes : {5, 15, 60}) {
    QAction* a = menu->addAction(QStringLiteral("Silence for %1 minutes").arg(minutes));
    a->setObjectName(QStringLiteral("Silence%1").arg(minutes));
    connect(a, &QAction::triggered, this, [this, minutes] { emit silenceRequested(minutes); });
  }
  fsilence->setMenu(menu);
  fshelve = new QPushButton(QStringLiteral("Shelve…"), this);
  fshelve->setObjectName(QStringLiteral("Shelve"));
  fshelve->setToolTip(QStringLiteral("Shelve the selected alarms (S)"));
  fshelvedView = new QPushButton(this);
  fshelvedView->setObjectName(QStringLiteral("ShelvedView"));
  fshelvedView->setCheckable(true);
  fshelvedView->setToolTip(QStringLiteral("Show the shelved alarms only"));
  funshelve = new QPushButton(QStringLiteral("Unshelve"), this);
  funshelve->setObjectName(QStringLiteral("Unshelve"));
  funshelve->setToolTip(QStringLiteral("Unshelve the selected alarms (U)"));
  // Unshelve stays hidden until showShelved(true) switches to the shelved view.
  funshelve->hide();
  fsiteBox = new QComboBox(this);
  fsiteBox->setObjectName(QStringLiteral("AlarmSite"));
  fsiteBox->setToolTip(QStringLiteral("Show the alarms of one site"));
  fsiteBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The site box stays hidden until updateSites finds more than one site.
  fsiteBox->hide();

  fview = new QTableView(this);
  fview->setObjectName(QStringLiteral("AlarmView"));
  fview->setModel(fproxy);
  fview->setSelectionBehavior(QAbstractItemView::SelectRows);
  fview->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fview->setSortingEnabled(true);
  fview->setWordWrap(false);
  fview->verticalHeader()->hide();
  // Every row is a fixed 20 pixels high, so the header never sizes rows to their contents.
  fview->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fview->verticalHeader()->setDefaultSectionSize(20);
  fview->horizontalHeader()->setStretchLastSection(true);
  // The page sees the view's key presses first (eventFilter), so A, S, U, Enter and the arrows act
  // on the selection before the view handles them.
  fview->installEventFilter(this);
  // This first sizing is for one site, because fseveral is still false; updateSites sizes the
  // columns again if more sites are already on the model.
  sizeColumns();
  // Newest first.
  fview->sortByColumn(tActiveAlarmModel::ColSince, Qt::DescendingOrder);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addWidget(ffilter, 1);
  bar->addWidget(fsiteBox);
  bar->addWidget(fack);
  bar->addWidget(fackAll);
  bar->addWidget(fsilence);
  bar->addWidget(fshelve);
  bar->addWidget(funshelve);
  bar->addWidget(fshelvedView);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  column->addLayout(bar);
  column->addWidget(fview, 1);

  connect(ffilter, &QLineEdit::textChanged, fproxy, &tAlarmRowFilter::setFilterText);
  // The "All sites" item carries no data, so its invalid QVariant becomes -1, the same value
  // updateSites sets when no site is chosen.
  connect(fsiteBox, &QComboBox::currentIndexChanged, this, [this] {
    const QVariant site = fsiteBox->currentData();
    fproxy->setSiteFilter(site.isValid() ? site.toInt() : -1);
  });
  connect(fmodel, &tActiveAlarmModel::sitesChanged, this, &tActiveAlarmPage::updateSites);
  // A batch of at least kResetAt rows arrives as a reset, which emits neither rowsInserted nor
  // rowsRemoved, so the count needs this connection as well.
  connect(fmodel, &QAbstractItemModel::modelReset, this, &tActiveAlarmPage::updateShelvedCount);
  connect(fview, &QAbstractItemView::doubleClicked, this, &tActiveAlarmPage::activated);
  connect(fack, &QPushButton::clicked, this, [this] {
    // selectedCount counts rows of every site, but selectedIds() holds only the first site's, so
    // the list may be empty when only other sites' rows are selected.
    if (selectedCount() > 0) emit acknowledgeRequested(selectedIds());
  });
  connect(fackAll, &QPushButton::clicked, this, &tActiveAlarmPage::acknowledgeAllRequested);
  connect(fshelve, &QPushButton::clicked, this, [this] {
    if (selectedCount() > 0) emit shelveRequested(selectedIds());
  });
  connect(funshelve, &QPushButton::clicked, this, [this] {
    if (selectedCount() > 0) emit unshelveRequested(selectedIds());
  });
  connect(fshelvedView, &QPushButton::toggled, this, &tActiveAlarmPage::showShelved);
  // The count on the view button follows every change of a row.
  connect(fmodel, &QAbstractItemModel::dataChanged, this, &tActiveAlarmPage::updateShelvedCount);
  connect(fmodel, &QAbstractItemModel::rowsInserted, this, &tActiveAlarmPage::updateShelvedCount);
  connect(fmodel, &QAbstractItemModel::rowsRemoved, this, &tActiveAlarmPage::updateShelvedCount);
  // No model signal has fired yet, so the button gets its first text here.
  updateShelvedCount();
  connect(fview->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &tActiveAlarmPage::updateButtons);
  // Rows that leave the proxy, because they were cleared or filtered out, also recheck the
  // buttons, so the buttons follow a selection whose rows went away.
  connect(fproxy, &QAbstractItemModel::rowsRemoved, this, &tActiveAlarmPage::updateButtons);
  updateButtons();
  updateSites();

  fticker = new QTimer(this);
  connect(fticker, &QTimer::timeout, this, &tActiveAlarmPage::tick);
  fticker->start(1000);
}

void tActiveAlarmPage::addSite(tActiveAlarms& alarms, const QString& key) {
  fmodel->addSite(alarms, key);
}

void tActiveAlarmPage::removeSite(tActiveAlarms& alarms) {
  fmodel->removeSite(alarms);
}

QList<quint64> tActiveAlarmPage::selectedIds() const {
  // Index 0 is the first site, the alarms the page was built with.
  return selectedIds(*fmodel->siteAlarms(0));
}

QList<quint64> tActiveAlarmPage::selectedIds(const tActiveAlarms& site) const {
  const int index = fmodel->siteIndex(site);
  QList<quint64> ids;
  // Alarms that are not on the table give an empty list rather than matching rows by a -1 site.
  if (index < 0) return ids;
  // selectedRows gives proxy indexes of fully selected rows, and their roles are read through the
  // proxy from the model.
  for (const QModelIndex& i : fview->selectionModel()->selectedRows())
    if (i.data(tActiveAlarmModel::SiteRole).toInt() == index)
      ids.push_back(i.data(tActiveAlarmModel::IdRole).toULongLong());
  return ids;
}

int tActiveAlarmPage::selectedCount() const {
  return static_cast<int>(fview->selectionModel()->selectedRows().size());
}

QString tActiveAlarmPage::cellText(int row, int column) const {
  // flushChanges applies what the alarms reported now, instead of on the next turn of the event
  // loop, so a caller reading right after a change sees it.
  fmodel->flushChanges();
  return fproxy->index(row, column).data(Qt::DisplayRole).toString();
}

int tActiveAlarmPage::shownRows() const {
  fmodel->flushChanges();
  return fproxy->rowCount();
}

void tActiveAlarmPage::unfoldCurrent(bool on) {
  fmodel->flushChanges();
  const QModelIndex current = fview->currentIndex();
  if (!current.isValid()) return;
  // For example, a suppressed row with CauseRole 7 gives cause 7, and a cause row (CauseRole 0,
  // EffectsRole 3) gives its own id.
  const quint64 suppressedBy = current.data(tActiveAlarmModel::CauseRole).toULongLong();
  const quint64 cause =
      suppressedBy != 0 ? suppressedBy : current.data(tActiveAlarmModel::IdRole).toULongLong();
  const int site = current.data(tActiveAlarmModel::SiteRole).toInt();
  // A row that is neither suppressed nor suppressing anything has nothing to fold, so it leaves
  // the proxy untouched.
  if (suppressedBy == 0 && current.data(tActiveAlarmModel::EffectsRole).toULongLong() == 0) return;
  fproxy->setUnfolded(cause, on, site);
  // Folding from a suppressed row moves to its cause, which stays in view.
  const int causeRow = fmodel->rowOf(cause, site);
  if (causeRow < 0) return;
  // mapFromSource gives an invalid index when the cause row is filtered out of the proxy, and then
  // the current row stays where it is.
  const QModelIndex at = fproxy->mapFromSource(fmodel->index(causeRow, current.column()));
  // The current row moves to the cause when the key was pressed on a suppressed row (in either
  // direction) or when folding; unfolding from the cause itself leaves it current.
  if (at.isValid() && (suppressedBy != 0 || !on))
    fview->selectionModel()->setCurrentIndex(at,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool tActiveAlarmPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != fview || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Any modifier other than Shift or the keypad passes the key on unhandled, so shortcuts such as
  // Ctrl+A still reach the view.
  if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (fview->currentIndex().isValid()) activated(fview->currentIndex());
      // Handled keys return true even when they do nothing, so the view does not act on them as
      // well, for example by moving the current column on Right.
      return true;
    case Qt::Key_A:
      if (selectedCount() > 0) emit acknowledgeRequested(selectedIds());
      return true;
    case Qt::Key_S:
      if (selectedCount() > 0) emit shelveRequested(selectedIds());
      return true;
    case Qt::Key_U:
      // U acts only in the shelved view; elsewhere it is swallowed without effect.
      if (fproxy->shelvedView() && selectedCount() > 0) emit unshelveRequested(selectedIds());
      return true;
    case Qt::Key_Right:
    case Qt::Key_Plus:
      unfoldCurrent(true);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Minus:
      unfoldCurrent(false);
      return true;
    default:
      return false;
  }
}

void tActiveAlarmPage::tick() {
  // Only the rows on screen are drawn again; the model is not touched.
  if (isVisible()) fview->viewport()->update();
}

void tActiveAlarmPage::sizeColumns() {
  QHeaderView* header = fview->horizontalHeader();
  const QFontMetrics fm(fview->font());
  // The item delegate's margin on each side of a cell's text, plus a little air.
  const int margin = 2 * (fview->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, fview) + 1) + 6;
  int widths[tActiveAlarmModel::ColCount];
  for (int c = 0; c < tActiveAlarmModel::ColCount; ++c) {
    const QString sample = tActiveAlarmModel::widthSample(c);
    const int content = sample.isEmpty() ? 0 : fm.horizontalAdvance(sample) + margin;
    // A column is never narrower than its title needs; the comment column's empty sample leaves it
    // at its title width, and the stretched last section gives it the rest.
    widths[c] = std::max(header->sectionSizeHint(c), content);
  }
  // The Site column's room comes out of the condition's, the widest, so that the table still fits a
  // 1366-pixel console in the wider fallback fonts; a longer condition is elided.
  if (fseveral) {
    int& condition = widths[tActiveAlarmModel::ColCondition];
    condition = std::max(header->sectionSizeHint(tActiveAlarmModel::ColCondition),
                         condition - widths[tActiveAlarmModel::ColSite]);
  }
  for (int c = 0; c < tActiveAlarmModel::ColCount; ++c) fview->setColumnWidth(c, widths[c]);
}

void tActiveAlarmPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Both events change the text widths that the sizes were measured in.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) sizeColumns();
}

void tActiveAlarmPage::activated(const QModelIndex& index) {
  const quint64 device = index.data(tActiveAlarmModel::DeviceRole).toULongLong();
  // Device 0 is the server link, which has no chassis to show.
  if (device == 0) return;
  const int site = index.data(tActiveAlarmModel::SiteRole).toInt();
  // A first-site row emits both signals; rows of other sites emit only the one that names the
  // site.
  if (site == 0) emit deviceActivated(device);
  emit siteDeviceActivated(fmodel->siteKey(site), device);
}

void tActiveAlarmPage::showShelved(bool on) {
  // The selection is cleared before the view switches, so a request after the switch acts only on
  // rows picked in the new view.
  fview->clearSelection();
  fproxy->setShelvedView(on);
  // When called from code, setChecked emits toggled, which calls showShelved once more; that call
  // finds the button already matching and stops.
  if (fshelvedView->isChecked() != on) fshelvedView->setChecked(on);
  funshelve->setVisible(on);
  updateButtons();
}

void tActiveAlarmPage::updateShelvedCount() {
  size_t shelved = 0;
  // The count comes from each site's alarms, not from the proxy, so the filter box and the site
  // box do not change it.
  for (int site : fmodel->siteIndexes()) shelved += fmodel->siteAlarms(site)->shelvedCount();
  fshelvedView->setText(QStringLiteral("Shelved (%1)").arg(shelved));
}

void tActiveAlarmPage::updateSites() {
  const bool several = fmodel->siteCount() > 1;
  fview->setColumnHidden(tActiveAlarmModel::ColSite, !several);
  if (several != fseveral) {
    fseveral = several;
    sizeColumns();
  }
  // The box lists "All sites", then each site in the order they joined; the choice is kept while
  // its site stays.
  const QVariant chosen = fsiteBox->currentData();
  // Signals are blocked while the box is rebuilt, so the proxy is not sent the passing indexes;
  // the filter is set once, below.
  const QSignalBlocker quiet(fsiteBox);
  fsiteBox->clear();
  fsiteBox->addItem(QStringLiteral("All sites"));
  for (int site : fmodel->siteIndexes()) fsiteBox->addItem(fmodel->siteKey(site), site);
  // findData gives -1 when the chosen site has left, and max(at, 0) then falls back to "All sites"
  // with no site filter.
  const int at = chosen.isValid() ? fsiteBox->findData(chosen) : 0;
  fsiteBox->setCurrentIndex(std::max(at, 0));
  fproxy->setSiteFilter(at > 0 ? chosen.toInt() : -1);
  fsiteBox->setVisible(several);
  updateShelvedCount();
}

void tActiveAlarmPage::updateButtons() {
  const bool any = fview->selectionModel()->hasSelection();
  fack->setEnabled(any);
  fshelve->setEnabled(any);
  // Unshelve is enabled together with the others, but it is shown only in the shelved view.
  funshelve->setEnabled(any);
}
