// The open-dialog registration: asked for, dropped when the dialog finishes or goes away.
#include <gtest/gtest.h>

#include <QDialog>
#include <memory>

#include "tDialogReplies.h"
#include "tNotifier.h"

namespace {
// Holds the registration as a member, like the dialogs that wait for replies.
class tWaitingDialog : public QDialog {
 public:
  explicit tWaitingDialog(tNotifier& notifier) : freplies(*this, notifier) {}
  tDialogReplies freplies;
};

struct tNullSink : tNotifySink {
  void deliver(const tNotification&) override {}
};
}  // namespace

TEST(DialogReplies, RegisteredOnlyWhileAskedAndUntilTheDialogFinishes) {
  tNotifier notifier;
  tWaitingDialog dlg(notifier);
  EXPECT_FALSE(notifier.hasReceiver(tReceiver::Dialog));
  dlg.show();
  dlg.freplies.registerDialog();
  EXPECT_TRUE(notifier.hasReceiver(tReceiver::Dialog));
  dlg.accept();
  EXPECT_FALSE(notifier.hasReceiver(tReceiver::Dialog));
  EXPECT_FALSE(dlg.freplies.registered());

  // Shown again, the dialog registers again; a release of its own leaves it unregistered.
  dlg.show();
  dlg.freplies.registerDialog();
  dlg.freplies.release();
  EXPECT_FALSE(notifier.hasReceiver(tReceiver::Dialog));
  // Once released, finishing does not clear a registration made since by someone else.
  dlg.show();
  notifier.setReceiver(tReceiver::Dialog, std::make_shared<tNullSink>());
  dlg.reject();
  EXPECT_TRUE(notifier.hasReceiver(tReceiver::Dialog));
}

TEST(DialogReplies, ADialogDestroyedWhileOpenUnregisters) {
  tNotifier notifier;
  auto dlg = std::make_unique<tWaitingDialog>(notifier);
  dlg->show();
  dlg->freplies.registerDialog();
  dlg.reset();  // still shown: the dialog hides itself while it is torn down
  EXPECT_FALSE(notifier.hasReceiver(tReceiver::Dialog));
}
