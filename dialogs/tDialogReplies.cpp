#include "tDialogReplies.h"

#include <QDialog>
#include <memory>

#include "tNotifier.h"
#include "tQtNotifySink.h"

tDialogReplies::tDialogReplies(QDialog& dialog, tNotifier& notifier) : fdialog(dialog), fnotifier(notifier) {
  // finished is emitted from done(), whichever way the dialog was closed.
  ffinished = QObject::connect(&dialog, &QDialog::finished, [this] { release(); });
}

tDialogReplies::~tDialogReplies() {
  // The dialog outlives this member (it is its owner or a base of it): the connection must not.
  QObject::disconnect(ffinished);
  release();
}

void tDialogReplies::registerDialog() {
  fnotifier.setReceiver(tReceiver::Dialog, std::make_shared<tQtNotifySink>(&fdialog));
  fregistered = true;
}

void tDialogReplies::release() {
  if (!fregistered) return;
  fnotifier.setReceiver(tReceiver::Dialog, nullptr);
  fregistered = false;
}
