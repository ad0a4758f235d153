// The port type of the current device decides how many ports each dialog offers: every type, 1 to 8,
// through the PoC dialog and the rule editor.
#include <QComboBox>
#include <QLineEdit>

#include "Commands.h"
#include "DialogTestSupport.h"
#include "TfrmLogRule.h"
#include "TfrmPOC.h"
#include "tobjBoxMen.h"

namespace {

struct tPortTypeCase {
  int porttype;
  uint16_t version;  // its high byte selects the type
  int pocChoices;    // PoC dialog choices enabled
  int ruleRows;      // rule editor rows enabled
};

const tPortTypeCase kCases[] = {
    {1, 0x0F00, 16, 16}, {2, 0x0800, 8, 8}, {3, 0x0400, 4, 4}, {4, 0x1F00, 16, 16},
    {5, 0x1800, 8, 8},   {6, 0x1400, 4, 4}, {7, 0x2000, 4, 4}, {8, 0x1A05, 16, 16},
};

class PortTypeDialogs : public DialogTest, public ::testing::WithParamInterface<tPortTypeCase> {
 protected:
  void SetUp() override {
    tTestDevice d;
    d.version = GetParam().version;
    connectDevices({d});
    ASSERT_EQ(device(0)->boxporttype(), GetParam().porttype);
    registry->setcurbox(device(0));
  }
};

TEST_P(PortTypeDialogs, PocChoicesAndRuleRows) {
  const tPortTypeCase& c = GetParam();
  TfrmPOC poc(*monitor);
  poc.show();
  int choices = 0;
  for (int port = 1; port <= 16; ++port) {
    choices += poc.choice(port)->isEnabled();
    EXPECT_EQ(poc.choice(port)->isEnabled(), port <= c.pocChoices) << "PoC port " << port;
  }
  EXPECT_EQ(choices, c.pocChoices);
  poc.close();

  TfrmLogRule rule(*monitor);
  rule.show();
  for (int port = 1; port <= 16; ++port)
    for (auto box : {TfrmLogRule::CurValue, TfrmLogRule::VolValue})
      EXPECT_EQ(rule.edit(port, box)->isEnabled(), port <= c.ruleRows) << "rule row " << port;
  rule.close();
  settle();
}

INSTANTIATE_TEST_SUITE_P(EveryType, PortTypeDialogs, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Type" + std::to_string(info.param.porttype); });

}  // namespace
