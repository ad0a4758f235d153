#pragma once
// Makes a dialog the notifier's open-dialog receiver, so that the replies to the commands it sends
// arrive at it as tNotifyEvent. Registration is asked for (on showing, before sending); the dialog
// is unregistered when it finishes and, at the latest, when this object is destroyed, so no worker
// thread ever posts to a dialog that is gone.
#include <QMetaObject>

class QDialog;
class tNotifier;

class tDialogReplies {
 public:
  tDialogReplies(QDialog& dialog, tNotifier& notifier);
  ~tDialogReplies();
  tDialogReplies(const tDialogReplies&) = delete;
  tDialogReplies& operator=(const tDialogReplies&) = delete;

  // Registers the dialog (again), replacing any other open-dialog receiver.
  void registerDialog();
  // Clears the open-dialog receiver if this dialog registered it; only one dialog is open at a time.
  void release();
  bool registered() const { return fregistered; }

 private:
  QDialog& fdialog;
  tNotifier& fnotifier;
  QMetaObject::Connection ffinished;
  bool fregistered = false;
};
