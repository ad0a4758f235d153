/*
 * Edits one site entry in four fields and checks it with tSiteConfig::problemOf against the other
 * sites passed in. save turns fchecking on and runs check; with no problem it accepts, otherwise
 * it moves the cursor to the field the problem names. Once fchecking is set, every text or port
 * change runs check again, so the red label follows the typing. entry() builds the site from the
 * trimmed field texts and is what both check and the caller read. Before the first save, edits
 * never touch the label.
 */
#include "TfrmSiteEdit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TfrmSiteEdit::TfrmSiteEdit(const tSiteConfig& config, const tSiteEntry& entry, bool editing,
                           std::vector<tSiteEntry> others, QWidget* parent)
    : tDialogFrame(parent, editing ? QStringLiteral("   Edit Site") : QStringLiteral("   Add Site"),
                   QSize(400, 280)),
      fconfig(config),
      fothers(std::move(others)) {
  // The fields start from the given entry, so a new site shows whatever the caller pre-filled.
  fkey = new QLineEdit(QString::fromStdString(entry.key), body());
  fkey->setObjectName(QStringLiteral("SiteKey"));
  // The key and name limits come from tSiteConfig, so the fields cannot hold longer text than
  // problemOf is meant to judge.
  fkey->setMaxLength(static_cast<int>(tSiteConfig::kMaxKey));
  fkey->setPlaceholderText(QStringLiteral("e.g. east-hall"));
  if (editing) {
    // The key names the site in metrics and URLs: a site keeps it for its life.
    fkey->setReadOnly(true);
    fkey->setFocusPolicy(Qt::NoFocus);
  }
  fname = new QLineEdit(QString::fromStdString(entry.name), body());
  fname->setObjectName(QStringLiteral("SiteName"));
  fname->setMaxLength(static_cast<int>(tSiteConfig::kMaxName));
  fname->setPlaceholderText(QStringLiteral("the key when empty"));
  faddr = new QLineEdit(QString::fromStdString(entry.serverip), body());
  faddr->setObjectName(QStringLiteral("SiteAddr"));
  faddr->setPlaceholderText(QStringLiteral("e.g. 192.168.1.10"));
  fport = new QSpinBox(body());
  fport->setObjectName(QStringLiteral("SitePort"));
  fport->setRange(1, 65535);
  fport->setButtonSymbols(QAbstractSpinBox::NoButtons);
  // A port of 0 cannot be shown in a spin box starting at 1, so it appears as 8088.
  fport->setValue(entry.port == 0 ? 8088 : entry.port);
  fproblem = new QLabel(body());
  fproblem->setObjectName(QStringLiteral("SiteProblem"));
  fproblem->setTextFormat(Qt::PlainText);  // keys and addresses typed are shown, never rendered
  fproblem->setWordWrap(true);
  fproblem->setStyleSheet(QStringLiteral("color: red;"));
  fsave = makeSaveButton();
  connect(fsave, &QPushButton::clicked, this, &TfrmSiteEdit::save);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Key"), fkey);
  form->addRow(QStringLiteral("Name"), fname);
  form->addRow(QStringLiteral("Server Addr"), faddr);
  form->addRow(QStringLiteral("Port"), fport);
  auto* layout = new QVBoxLayout(body());
  layout->setContentsMargins(20, 16, 20, 12);
  layout->addLayout(form);
  layout->addWidget(fproblem, 1);
  // The last item of the row is taken as Cancel; if it is not a push button, qobject_cast yields
  // null and nothing is changed.
  QHBoxLayout* buttons = makeButtonRow({fsave});
  // A focused Cancel takes Enter itself: Enter on it must not save.
  if (auto* cancel = qobject_cast<QPushButton*>(buttons->itemAt(buttons->count() - 1)->widget()))
    cancel->setAutoDefault(true);
  layout->addLayout(buttons);

  // Until fchecking is set these handlers do nothing, so a half-typed new site shows no error.
  for (QLineEdit* e : {fkey, fname, faddr})
    connect(e, &QLineEdit::textChanged, this, [this] {
      if (fchecking) check();
    });
  connect(fport, &QSpinBox::valueChanged, this, [this] {
    if (fchecking) check();
  });
  (editing ? fname : fkey)->setFocus();
}

tSiteEntry TfrmSiteEdit::entry() const {
  tSiteEntry e;
  e.key = fkey->text().trimmed().toStdString();
  e.name = fname->text().trimmed().toStdString();
  // An empty name takes the key: key "east-hall" with no name gives the name "east-hall".
  if (e.name.empty()) e.name = e.key;
  e.serverip = faddr->text().trimmed().toStdString();
  // The spin range 1..65535 keeps the value within uint16_t.
  e.port = static_cast<uint16_t>(fport->value());
  return e;
}

tSiteProblem TfrmSiteEdit::check() {
  // The label gets the problem's text on every check, replacing whatever it showed before.
  const tSiteProblem p = fconfig.problemOf(entry(), fothers);
  fproblem->setText(QString::fromStdString(p.text));
  return p;
}

void TfrmSiteEdit::save() {
  fchecking = true;
  const tSiteProblem p = check();
  // A problem that tests false means the entry passed, and the dialog closes.
  if (!p) {
    accept();
    return;
  }
  switch (p.field) {
    case tSiteField::Key:
      fkey->setFocus();
      break;
    case tSiteField::Name:
      fname->setFocus();
      break;
    case tSiteField::Port:
      fport->setFocus();
      break;
    // The address field and any other field value both send the cursor to the address.
    default:
      faddr->setFocus();
      break;
  }
}
