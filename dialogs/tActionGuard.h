#pragma once
// Runs one operator action whose database or file work may fail: a failure
// abandons the action at that point and its text is shown in an OK box, so an
// error never escapes into the event loop.
#include <functional>

class QWidget;

// True when the action ran to its end.
bool guardedAction(QWidget* parent, const std::function<void()>& action);
