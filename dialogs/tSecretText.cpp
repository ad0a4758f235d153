/*
 * Copies the typed text into UTF-8 bytes, wiping the conversion buffer now and the bytes on
 * destruction.
 */
#include "tSecretText.h"

#include <sodium.h>

#include <QByteArray>

tSecretText::tSecretText(const QString& typed) {
  QByteArray utf8 = typed.toUtf8();
  fbytes.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
  sodium_memzero(utf8.data(), static_cast<size_t>(utf8.size()));
}

tSecretText::~tSecretText() {
  sodium_memzero(fbytes.data(), fbytes.size());
}
