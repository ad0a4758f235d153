#pragma once
// The program's message boxes: modal, captioned with the application title.
#include <QString>
#include <functional>

class QWidget;

// The application title: the caption of the main window and of every message box.
inline const QString kAppTitle = QStringLiteral("Orvantis+");

// Yes/No confirmation; true when Yes was pressed. No is the default and the Escape answer.
bool showmsgbox(QWidget* parent, const QString& text);
// Notice or refusal with a single OK button.
void showmsgboxW(QWidget* parent, const QString& text);

// Tests answer the boxes instead of a person: the hook receives the text and
// whether it is a Yes/No box, and returns the answer (true = Yes). Pass {} to restore.
using tMessageHook = std::function<bool(const QString& text, bool yesNo)>;
void setMessageHook(tMessageHook hook);
