/*
 * Counts failures that arrive while a box is already open instead of showing them.
 */
#include "tFailureNotice.h"

#include "MessageBox.h"

void tFailureNotice::show(const QString& text) {
  if (fopen) {
    ++fsuppressed;
    return;
  }
  fopen = true;
  showmsgboxW(fparent, text);
  fopen = false;
}
