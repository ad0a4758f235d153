/*
 * Short-circuits: an empty text matches before either field is searched.
 */
#include "DeviceMatch.h"

bool deviceMatches(const QString& name, const QString& address, const QString& text) {
  return text.isEmpty() || name.contains(text, Qt::CaseInsensitive) ||
         address.contains(text, Qt::CaseInsensitive);
}
