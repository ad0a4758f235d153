#pragma once
// The alarm sound: a two-tone siren as a 16-bit PCM mono WAV file.
#include <QByteArray>

namespace resgen {

// The complete file, header included.
QByteArray makeAlarmWav();

}  // namespace resgen
