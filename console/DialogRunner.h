#pragma once
// Runs the console's modal dialogs. Tests install a hook that answers a dialog
// instead of an operator (it receives the dialog, already set up, and returns its result).
#include <functional>

class QDialog;

using tDialogHook = std::function<int(QDialog& dialog)>;
void setDialogHook(tDialogHook hook);  // {} restores exec()
int runModal(QDialog& dialog);
