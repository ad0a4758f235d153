/*
 * Turns an event's kind and numbers into the list's description, colour key, row colour and time
 * text. eventDescription words session, device and server events itself, and hands link events to
 * linkText, video events to videoText and power readings to powerText; any other kind falls to
 * cardText, which returns none for kinds it does not know. Row colours depend on the colour key
 * alone.
 */
#include "EventText.h"

#include <QLocale>

#include "EventKinds.h"

namespace {

// The present word carries two leading spaces and the absent one carries one, so "POC " + 3 + this
// reads "POC 3  signal" or "POC 3 no signal".
QString signalWord(uint16_t flag) {
  return flag != 0 ? QStringLiteral("  signal") : QStringLiteral(" no signal");
}

// Card events: the card number followed by a fixed Chinese phrase.
std::optional<QString> cardText(uint8_t event, int n) {
  // Reached for every kind eventDescription does not name, with `a` as the card number; the phrase
  // follows the number directly.
  const char* phrase = nullptr;
  switch (event) {
    case entCardOff:
      phrase = "号卡槽拔出";
      break;
    case entCardON:
      phrase = "号卡插上";
      break;
    case entPortOff:
      phrase = "号卡，电口1无信号";
      break;
    case entPortOn:
      phrase = "号卡，电口1有信号";
      break;
    case entPort2Off:
      phrase = "号卡，电口2无信号";
      break;
    case entPort2On:
      phrase = "号卡，电口2有信号";
      break;
    case entFiberOff:
      phrase = "号卡，光纤无信号";
      break;
    case entFiberOn:
      phrase = "号卡，光纤有信号";
      break;
    case entFiberOfft:
      phrase = "号卡发送端，光纤无信号";
      break;
    case entFiberOnt:
      phrase = "号卡发送端，光纤有信号";
      break;
    case entPortOfft:
      phrase = "号卡发送端，电口1无信号";
      break;
    case entPortOnt:
      phrase = "号卡发送端，电口1有信号";
      break;
    case entPort2Offt:
      phrase = "号卡发送端，电口2无信号";
      break;
    case entPort2Ont:
      phrase = "号卡发送端，电口2有信号";
      break;
    default:
      return std::nullopt;
  }
  return QString::number(n) + QString::fromUtf8(phrase);
}

// Link events of the coax chassis (entEoc, entEou) by signal group a and sub-index k.
std::optional<QString> linkText(bool receiver, int a, int k, uint16_t flag) {
  const QString s = signalWord(flag);
  static const char* quarters[] = {"1~4", "5~8", "9~12", "13~16"};
  switch (a) {
    case 1:
      // Group 1: k 0 gives the plain name, k 1..4 a quarter (k = 2 gives "C-LINK 5~8" for a
      // transmitter), and only a receiver words k from 5 on, as "U-LINK " plus k - 4, so k = 6
      // reads "U-LINK 2".
      if (k == 0) return (receiver ? QStringLiteral("U-LINK") : QStringLiteral("C-LINK")) + s;
      if (k >= 1 && k <= 4)
        return (receiver ? QStringLiteral("U-LINK ") : QStringLiteral("C-LINK ")) +
               QLatin1String(quarters[k - 1]) + s;
      if (k >= 5 && receiver) return QStringLiteral("U-LINK ") + QString::number(k - 4) + s;
      return std::nullopt;
    case 2:
    case 5:
      if (k == 0) return QStringLiteral("IP-LINK") + s;
      // Group 5 with any non-zero k reads "OPT" and drops k; group 2 with k = 3 reads "IP-LINK 3".
      if (a == 5) return QStringLiteral("OPT ") + s;
      return QStringLiteral("IP-LINK ") + QString::number(k) + s;
    case 3:
      if (k == 0) return (receiver ? QStringLiteral("P-MAX") : QStringLiteral("I-MAX")) + s;
      // The quarters of group 3 read "I-MAX" for a receiver as well as for a transmitter.
      if (k >= 1 && k <= 4) return QStringLiteral("I-MAX ") + QLatin1String(quarters[k - 1]) + s;
      return std::nullopt;
    case 4:
      // Group 4 words any k, with no range check.
      return (receiver ? QStringLiteral("POW ") : QStringLiteral("POC ")) + QString::number(k) + s;
    default:
      return std::nullopt;
  }
}

// Video chassis events by k.
std::optional<QString> videoText(int k, uint16_t flag) {
  const QString s = signalWord(flag);
  // k 0..3 gives PoE1..PoE4; k 4..7 and anything outside 0..15 have no wording.
  if (k >= 0 && k <= 3) return QStringLiteral("PoE") + QString::number(k + 1) + QStringLiteral(" ") + s;
  switch (k) {
    case 8:
      return QStringLiteral("I-MAX ") + s;
    case 9:
      return QStringLiteral("C-LINK ") + s;
    case 10:
      return QStringLiteral("PWR ") + s;
    case 11:
      return QStringLiteral("POC ") + s;
    case 12:
      return QStringLiteral("Link4 ") + s;
    case 13:
      return QStringLiteral("Link3 ") + s;
    case 14:
      return QStringLiteral("Link2 ") + s;
    case 15:
      return QStringLiteral("Link1 ") + s;
    default:
      return std::nullopt;
  }
}

// One decimal with the locale's decimal separator and nothing else of the locale: no digit
// grouping, so 1234.5 mA reads "1234.5mA" (or "1234,5mA"), never "1,234.5mA".
QString oneDecimal(double value) {
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 1);
}

// Power events: "The <quantity> of POC-<k> is <value><unit>" and the verdict.
QString powerText(const char* quantity, const char* unit, int k, double value, bool cleared) {
  // powerText("Current", "mA", 3, 12.34, false) gives "The Current of POC-3 is 12.3mA and
  // Abnormal. ", trailing space included.
  return QStringLiteral("The ") + QLatin1String(quantity) + QStringLiteral(" of POC-") + QString::number(k) +
         QStringLiteral(" is ") + oneDecimal(value) + QLatin1String(unit) +
         (cleared ? QStringLiteral(" and has returned to normal. ") : QStringLiteral(" and Abnormal. "));
}

}  // namespace

std::optional<QString> eventDescription(uint8_t event, int a, int k, uint16_t flag, double value) {
  switch (event) {
    case entLogin:
      return QStringLiteral("User Login");
    case entBoxOff:
      return QStringLiteral("Device Offline");
    case entBoxOn:
      return QStringLiteral("Device Online");
    case entServerOff:
      return QStringLiteral("Server Offline");
    case entServerOn:
      return QStringLiteral("Server Online");
    case entEoc:
      return linkText(false, a, k, flag);
    case entEou:
      return linkText(true, a, k, flag);
    case entvec:
      return videoText(k, flag);
    case entpow_c:
      return powerText("Current", "mA", k, value, false);
    case entpow_v:
      return powerText("Voltage", "V", k, value, false);
    case entpow_p:
      return powerText("Power", "W", k, value, false);
    case entpow_c_r:
      return powerText("Current", "mA", k, value, true);
    case entpow_v_r:
      return powerText("Voltage", "V", k, value, true);
    case entpow_p_r:
      return powerText("Power", "W", k, value, true);
    default:
      return cardText(event, a);
  }
}

int eventColourKey(uint8_t event, uint16_t flag) {
  // Link events collapse to 1 (no signal) or 2 (signal), so they share the colours of kinds 1 and
  // 2 in eventBackground.
  if (event == entEoc || event == entEou || event == entvec) return flag != 0 ? 2 : 1;
  return event;
}

// Key 0 is grey; keys 1..16 and 19 are red when odd and yellow when even; 17, 18, 20 and above,
// and negative keys get the normal background. A link event without signal (key 1) is thus red,
// and one with signal (key 2) yellow.
std::optional<uint32_t> eventBackground(int colourKey) {
  if (colourKey == 0) return 0x808080;
  if (colourKey >= 17 && colourKey != 19) return std::nullopt;
  if (colourKey < 0) return std::nullopt;
  return colourKey % 2 == 1 ? 0xFF0000u : 0xFFFF00u;
}

// A fixed pattern, not the locale's format; hh is the 24-hour clock because the pattern has no AP
// marker.
QString eventTimeText(const QDateTime& when) {
  return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
