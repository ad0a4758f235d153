/*
 * Turns a stored event record into its row text and colour. logDescription dispatches on the event
 * kind (fevent) to helpers that read faddr, fport and flevel, and logColourKey with logBackground
 * map the same record to a background. Kinds not handled get an empty text and the list's normal
 * background.
 */
#include "LogText.h"

#include <QLocale>

namespace {
// " no signal" for a lost signal, "  signal" (two blanks) for a present one.
QString signalText(const tsyslog& log) {
  return log.flevel == 0 ? QStringLiteral(" no signal") : QStringLiteral("  signal");
}

// One decimal with the workstation's decimal separator and no digit grouping.
QString oneDecimal(double v) {
  // For example 1234.56 shows as 1234.6, or as 1234,6 where the system uses a decimal comma.
  QLocale loc = QLocale::system();
  loc.setNumberOptions(QLocale::OmitGroupSeparator);
  return loc.toString(v, 'f', 1);
}

// Texts for kinds 3 to 16, indexed by kind - 3, so the 14 entries must stay in kind order; each
// follows the number taken from faddr.
const char* const kCardTexts[] = {
    "号卡槽拔出",
    "号卡插上",
    "号卡，电口1无信号",
    "号卡，电口1有信号",
    "号卡，电口2无信号",
    "号卡，电口2有信号",
    "号卡，光纤无信号",
    "号卡，光纤有信号",
    "号卡发送端，光纤无信号",
    "号卡发送端，光纤有信号",
    "号卡发送端，电口1无信号",
    "号卡发送端，电口1有信号",
    "号卡发送端，电口2无信号",
    "号卡发送端，电口2有信号",
};

// Indicator names of an EoC (kind 17) or EoU (kind 18) chassis; empty when the pair is not listed.
QString indicatorText(bool eou, int64_t n, int32_t p) {
  // p 0 gives no suffix and p 1 to 4 a group of four ports: EoC n 1 p 2 gives "C-LINK 5~8", EoU n
  // 1 p 6 gives "U-LINK 2", and n 2 p 3 gives "IP-LINK 3".
  static const char* const kRanges[] = {"", " 1~4", " 5~8", " 9~12", " 13~16"};
  switch (n) {
    case 1:
      if (p >= 0 && p <= 4) return QString(eou ? "U-LINK" : "C-LINK") + kRanges[p];
      if (eou && p >= 5) return QStringLiteral("U-LINK ") + QString::number(p - 4);
      return {};
    case 2:
      return p == 0 ? QStringLiteral("IP-LINK") : QStringLiteral("IP-LINK ") + QString::number(p);
    case 3:
      if (p == 0) return QStringLiteral("P-MAX");
      if (p >= 1 && p <= 4) return QStringLiteral("I-MAX") + kRanges[p];
      return {};
    case 4:
      return (eou ? QStringLiteral("POW ") : QStringLiteral("POC ")) + QString::number(p);
    case 5:
      return p == 0 ? QStringLiteral("IP-LINK") : QStringLiteral("OPT ");
    default:
      return {};
  }
}

QString vecText(const tsyslog& log) {
  // Ports 0 to 3 read PoE1 to PoE4, and ports 8 to 15 index kNames, so port 9 reads "C-LINK " then
  // the signal text; ports 4 to 7 and any others give none.
  const int32_t p = log.fport;
  const QString s = signalText(log);
  if (p >= 0 && p <= 3) return QStringLiteral("PoE") + QString::number(p + 1) + " " + s;
  static const char* const kNames[] = {"I-MAX ", "C-LINK ", "PWR ",   "POC ",
                                       "Link4 ", "Link3 ",  "Link2 ", "Link1 "};
  if (p >= 8 && p <= 15) return QString(kNames[p - 8]) + s;
  return {};
}

// The power-alarm texts: kinds 22..24 abnormal (unit followed by a blank), 25..27 returned to normal.
QString powerText(const tsyslog& log) {
  // Called only for kinds 22 to 27, which logDescription checks; (kind - 22) % 3 makes 23 and 26
  // both voltage. Current and voltage are stored scaled by 1e6, power by 1e12: kind 23 with faddr
  // 12300000 reads "The  Voltage of POC-<port> is 12.3V  and Abnormal ".
  const int kind = log.fevent;
  const bool abnormal = kind <= 24;
  const int quantity = (kind - 22) % 3;  // 0 current, 1 voltage, 2 power
  static const char* const kLeads[] = {"The Current of POC-", "The  Voltage of POC-", "The Power of POC-"};
  static const char* const kUnits[] = {"mA", "V", "W"};
  const double scale = quantity == 2 ? 1e12 : 1e6;
  QString value = oneDecimal(static_cast<double>(log.faddr) / scale) + kUnits[quantity];
  if (abnormal) value += " ";
  return kLeads[quantity] + QString::number(log.fport) + " is " + value +
         (abnormal ? QStringLiteral(" and Abnormal ") : QStringLiteral(" and has returned to normal. "));
}
}  // namespace

QString logDescription(const tsyslog& log) {
  const int kind = log.fevent;
  switch (kind) {
    case 0:
      return QStringLiteral("User Login");
    case 1:
      return QStringLiteral("Device Offline");
    case 2:
      return QStringLiteral("Device Online");
    case 17:
    case 18: {
      const QString name = indicatorText(kind == 18, log.faddr, log.fport);
      return name.isEmpty() ? QString() : name + signalText(log);
    }
    case 19:
      return QStringLiteral("Server Offline");
    case 20:
      return QStringLiteral("Server Online");
    case 21:
      return vecText(log);
    default:
      break;
  }
  if (kind >= 3 && kind <= 16) return QString::number(log.faddr) + QString::fromUtf8(kCardTexts[kind - 3]);
  if (kind >= 22 && kind <= 27) return powerText(log);
  return {};
}

int logColourKey(const tsyslog& log) {
  // With logBackground this shows a lost signal red (key 1) and a present one yellow (key 2).
  if (log.fevent == 17 || log.fevent == 18 || log.fevent == 21) return log.flevel == 0 ? 1 : 2;
  return log.fevent;
}

std::optional<QColor> logBackground(int key) {
  if (key == 0) return QColor(128, 128, 128);
  // Odd keys 1 to 15 and key 19 are red and even keys 2 to 16 yellow; 20 and 22 to 27 get none.
  if ((key >= 1 && key <= 15 && key % 2 == 1) || key == 19) return QColor(Qt::red);
  if (key >= 2 && key <= 16 && key % 2 == 0) return QColor(Qt::yellow);
  return std::nullopt;
}

QString logTimeText(const tsyslog& log) {
  return QString::fromStdString(log.ftime.displayText());
}
