// Wording and colour of event rows, and the PoC conversions and ping command they rely on.
#include <gtest/gtest.h>

#include <QLocale>

#include "EventKinds.h"
#include "EventText.h"
#include "PingCommand.h"
#include "PocValues.h"

namespace {

// One row of the description table: the five values passed unchanged to eventDescription, and the
// exact text expected back, or nullptr when no description should come back.
struct tTextCase {
  uint8_t event;
  int a, k;
  uint16_t flag;
  double value;
  const char* expected;  // nullptr: no description
};

class EventTextTest : public ::testing::Test {
 protected:
  // Resets the default locale to C before each test, so power values use '.' and a test that
  // switches locale cannot affect the next one.
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(EventTextTest, DescriptionsAsWordedForTheList) {
  const tTextCase cases[] = {
      {entLogin, 0, 0, 0, 0, "User Login"},
      {entBoxOff, 0, 0, 0, 0, "Device Offline"},
      {entBoxOn, 0, 0, 0, 0, "Device Online"},
      {entServerOff, 1, 1, 0, 0, "Server Offline"},
      {entServerOn, 1, 1, 1, 0, "Server Online"},
      {entCardOff, 3, 0, 0, 0, "3号卡槽拔出"},
      {entCardON, 3, 0, 0, 0, "3号卡插上"},
      {entPortOff, 12, 0, 0, 0, "12号卡，电口1无信号"},
      {entPort2On, 2, 0, 0, 0, "2号卡，电口2有信号"},
      {entFiberOfft, 1, 0, 0, 0, "1号卡发送端，光纤无信号"},
      {entPort2Ont, 4, 0, 0, 0, "4号卡发送端，电口2有信号"},
      // Coax chassis: blanks add up exactly as the pieces are joined.
      {entEoc, 1, 0, 1, 0, "C-LINK  signal"},
      {entEoc, 1, 1, 0, 0, "C-LINK 1~4 no signal"},
      {entEou, 1, 4, 1, 0, "U-LINK 13~16  signal"},
      {entEou, 1, 6, 1, 0, "U-LINK 2  signal"},
      {entEoc, 1, 6, 1, 0, nullptr},
      {entEou, 2, 0, 0, 0, "IP-LINK no signal"},
      {entEoc, 2, 3, 1, 0, "IP-LINK 3  signal"},
      {entEoc, 3, 0, 0, 0, "I-MAX no signal"},
      {entEou, 3, 0, 0, 0, "P-MAX no signal"},
      {entEou, 3, 2, 0, 0, "I-MAX 5~8 no signal"},
      {entEoc, 3, 5, 0, 0, nullptr},
      {entEoc, 4, 3, 1, 0, "POC 3  signal"},
      {entEou, 4, 5, 0, 0, "POW 5 no signal"},
      {entEoc, 5, 0, 1, 0, "IP-LINK  signal"},
      {entEoc, 5, 1, 0, 0, "OPT  no signal"},
      {entEoc, 6, 1, 0, 0, nullptr},
      // Video chassis by k.
      {entvec, 1, 0, 1, 0, "PoE1   signal"},
      {entvec, 1, 3, 0, 0, "PoE4  no signal"},
      {entvec, 1, 8, 0, 0, "I-MAX  no signal"},
      {entvec, 1, 9, 1, 0, "C-LINK   signal"},
      {entvec, 1, 10, 1, 0, "PWR   signal"},
      {entvec, 1, 11, 1, 0, "POC   signal"},
      {entvec, 1, 12, 1, 0, "Link4   signal"},
      {entvec, 1, 14, 1, 0, "Link2   signal"},
      {entvec, 1, 15, 0, 0, "Link1  no signal"},
      {entvec, 1, 5, 1, 0, nullptr},
      // Power events: one decimal, unit, and the verdict with its blanks.
      {entpow_c, 0, 4, 0, 999.997, "The Current of POC-4 is 1000.0mA and Abnormal. "},
      {entpow_v, 0, 2, 0, 47.26, "The Voltage of POC-2 is 47.3V and Abnormal. "},
      {entpow_p, 0, 16, 0, 12.04, "The Power of POC-16 is 12.0W and Abnormal. "},
      {entpow_c_r, 0, 1, 0, 250.0, "The Current of POC-1 is 250.0mA and has returned to normal. "},
      {entpow_v_r, 0, 9, 0, 52.0, "The Voltage of POC-9 is 52.0V and has returned to normal. "},
      {entpow_p_r, 0, 3, 0, 0.04, "The Power of POC-3 is 0.0W and has returned to normal. "},
  };
  // Each row reports its event, a and k on failure, so a wrong row can be found in the table.
  for (const tTextCase& c : cases) {
    const auto text = eventDescription(c.event, c.a, c.k, c.flag, c.value);
    if (c.expected == nullptr) {
      // gtest evaluates the streamed message only when the check fails, that is, when a text did
      // come back, so the dereference here always has a value to print.
      EXPECT_FALSE(text.has_value()) << int(c.event) << " a=" << c.a << " k=" << c.k << ": "
                                     << text->toStdString();
    } else {
      // ASSERT ends the test before the next line dereferences an empty result. Rows after a
      // missing description then go unchecked.
      ASSERT_TRUE(text.has_value()) << int(c.event) << " a=" << c.a << " k=" << c.k;
      EXPECT_EQ(text->toStdString(), c.expected) << int(c.event) << " a=" << c.a << " k=" << c.k;
    }
  }
}

TEST_F(EventTextTest, PowerValuesUseTheLocaleDecimalSeparator) {
  // 47.26 rounded to one decimal is 47.3, and the German separator makes it 47,3.
  QLocale::setDefault(QLocale(QLocale::German));
  EXPECT_EQ(eventDescription(entpow_v, 0, 2, 0, 47.26)->toStdString(),
            "The Voltage of POC-2 is 47,3V and Abnormal. ");
}

TEST_F(EventTextTest, PowerValuesHaveNoDigitGrouping) {
  // Each case pairs a locale with a value. Under English (United States) grouping, 1234.5 would
  // read 1,234.5, so the expected texts show the value without group separators.
  struct {
    QLocale locale;
    double value;
    const char* expected;
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), 1234.5,
       "The Current of POC-3 is 1234.5mA and Abnormal. "},
      {QLocale(QLocale::German, QLocale::Germany), 1234.5, "The Current of POC-3 is 1234,5mA and Abnormal. "},
      {QLocale(QLocale::English, QLocale::UnitedStates), 7999999.04,
       "The Current of POC-3 is 7999999.0mA and Abnormal. "},
      {QLocale(QLocale::German, QLocale::Germany), 7999999.04,
       "The Current of POC-3 is 7999999,0mA and Abnormal. "},
      {QLocale::c(), 1234.5, "The Current of POC-3 is 1234.5mA and Abnormal. "},
  };
  for (const auto& c : cases) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(eventDescription(entpow_c, 0, 3, 0, c.value)->toStdString(), c.expected)
        << c.locale.name().toStdString();
  }
  // 12345.67 rounds to 12345.7 and stays ungrouped under English (United Kingdom) as well.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_EQ(eventDescription(entpow_p_r, 0, 1, 0, 12345.67)->toStdString(),
            "The Power of POC-1 is 12345.7W and has returned to normal. ");
}

TEST_F(EventTextTest, ColourKeysAndBackgrounds) {
  // Link events take 2 with signal and 1 without; every other kind keys by itself.
  EXPECT_EQ(eventColourKey(entEoc, 1), 2);
  EXPECT_EQ(eventColourKey(entEou, 0), 1);
  EXPECT_EQ(eventColourKey(entvec, 7), 2);
  EXPECT_EQ(eventColourKey(entServerOff, 1), 19);
  EXPECT_EQ(eventColourKey(entLogin, 1), 0);

  // Backgrounds are compared as 0xRRGGBB integers. Key 0 is grey, odd keys from 1 to 15 and key 19
  // are red, and even keys from 2 to 16 are yellow.
  const uint32_t grey = 0x808080, red = 0xFF0000, yellow = 0xFFFF00;
  EXPECT_EQ(eventBackground(0), grey);
  for (int key : {1, 3, 5, 7, 9, 11, 13, 15, 19}) EXPECT_EQ(eventBackground(key), red) << key;
  for (int key : {2, 4, 6, 8, 10, 12, 14, 16}) EXPECT_EQ(eventBackground(key), yellow) << key;
  // Keys outside those sets get an empty optional: no background at all.
  for (int key : {17, 18, 20, 21, 27}) EXPECT_FALSE(eventBackground(key).has_value()) << key;
}

TEST_F(EventTextTest, TimeText) {
  // The expected text is zero-padded and uses a 24-hour clock, so 14:05:09 keeps its leading
  // zeros.
  const QDateTime t(QDate(2023, 6, 1), QTime(14, 5, 9));
  EXPECT_EQ(eventTimeText(t).toStdString(), "2023-06-01 14:05:09");
}

TEST(PocValues, Conversions) {
  // The current is 0.12207 mA per count: 8192 × 0.12207 = 999.99744.
  EXPECT_NEAR(pocCurrentmA(8192), 999.99744, 1e-9);
  // Printed to three decimals this gives 999.997, the value the first power row of the description
  // table formats.
  EXPECT_EQ(QString::asprintf("%.3f", pocCurrentmA(8192)).toStdString(), "999.997");
  // The voltage is 5.835 mV per count: 8192 × 0.005835 = 47.80032.
  EXPECT_NEAR(pocVoltageV(8192), 47.80032, 1e-9);
  // The power is the current in amperes times the voltage, here 0.99999744 A × 47.80032 V.
  EXPECT_NEAR(pocPowerW(8192, 8192), 0.99999744 * 47.80032, 1e-9);
  // The alarm row's power wraps the count product into a signed 32-bit number.
  EXPECT_NEAR(pocAlarmPowerW(1000, 1000), 1e6 * 122.07 / 1000 * 5.835 / 1e6, 1e-9);
  // 65535 × 65535 = 4294836225 exceeds the largest signed 32-bit value, so the product wraps
  // negative and so does the power.
  EXPECT_LT(pocAlarmPowerW(65535, 65535), 0.0);
}

TEST(PingCommand, OnlyDottedAddressesReachTheTerminal) {
  const auto cmds = pingCommandsFor(QStringLiteral("192.168.1.20"));
  ASSERT_TRUE(cmds.has_value());
  ASSERT_FALSE(cmds->empty());
  // x-terminal-emulator is the first terminal tried.
  EXPECT_EQ(cmds->front().program, QStringLiteral("x-terminal-emulator"));
  for (const tPingCommand& c : *cmds) {
    // The address is the last argument, alone or as "ping <ip>", and nothing goes through a shell.
    const QString last = c.arguments.last();
    EXPECT_TRUE(last == QStringLiteral("192.168.1.20") || last == QStringLiteral("ping 192.168.1.20"))
        << c.program.toStdString();
    // A bare name makes the lookup go through PATH.
    EXPECT_FALSE(c.program.contains(QLatin1Char('/'))) << "found on PATH";
    EXPECT_NE(c.program, QStringLiteral("sh"));
  }
  // Rejected inputs include an empty string, three parts, an octet above 255, trailing shell text,
  // a leading or trailing option, and letters.
  for (const char* bad :
       {"", "192.168.1", "192.168.1.256", "1.2.3.4; rm -rf /", "-f 1.2.3.4", "1.2.3.4 -t", "a.b.c.d"}) {
    EXPECT_FALSE(pingCommandsFor(QString::fromLatin1(bad)).has_value()) << bad;
    // The launcher given here accepts any command, so BadAddress can only come from the address
    // check made before any terminal is tried.
    EXPECT_EQ(startPing(QString::fromLatin1(bad), [](const tPingCommand&) { return true; }),
              tPingResult::BadAddress)
        << bad;
  }
}

}  // namespace
