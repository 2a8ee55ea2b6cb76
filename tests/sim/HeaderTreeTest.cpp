// The firmware header trees and the matching rules of tests/data/captures/scpi/README.md, against
// the headers the captures show accepted or refused.

#include "sim/HeaderTree.h"

#include <gtest/gtest.h>

#include "sim/EmbeddedTrees.h"

namespace kavrel::sim {
namespace {

TEST(SimHeaderTree, CapturedHeadersAreAcceptedOrRefusedAsOnTheUnits) {
  struct TCase {
    const char* tree;
    const char* header;
    bool known;
  };
  const TCase cases[] = {
      // Z3801A 3543: the command map's answered, E-230 and E-113 headers.
      {"z3801a-3543", "*IDN?", true},
      {"z3801a-3543", "*idn?", true},
      {"z3801a-3543", "*IDN", false},
      {"z3801a-3543", ":SYNC:TINT?", true},
      {"z3801a-3543", ":PTIM:TINT?", true},                  // implied [:SOURce]
      {"z3801a-3543", ":SOURce:PTIMe:TINTerval?", true},     // the tree's own spelling
      {"z3801a-3543", "sour:ptim:tint?", true},              // any case
      {"z3801a-3543", ":SYNCHRONIZATION:TINTERVAL?", true},  // whole long form
      {"z3801a-3543", ":SYNCH:TINT?", false},                // nothing between short and long
      {"z3801a-3543", ":PTIM:TCODE?", true},
      {"z3801a-3543", ":DIAG:ROSC:EFC?", true},  // [:RELative]
      {"z3801a-3543", ":DIAG:ROSC:EFC:REL?", true},
      {"z3801a-3543", ":DIAG:ROSC:EFC:ABS?", true},
      {"z3801a-3543", ":DIAG:ROSC:EFC", false},  // a node, no setting
      {"z3801a-3543", ":GPS:SAT:VIS:COUN?", false},
      {"z3801a-3543", ":GPS:SAT:VIS:PRED:COUN?", true},
      {"z3801a-3543", ":PTIM:GPS:SAT:TRAC:COUN?", true},
      {"z3801a-3543", ":ROSC:STAT?", true},
      {"z3801a-3543", ":SYNC:HOLD:INIT?", false},  // a setting only
      {"z3801a-3543", ":SYNC:HOLD:INIT", true},
      {"z3801a-3543", ":SYNC:HEAL?", false},
      {"z3801a-3543", ":GPS:UTC?", false},
      {"z3801a-3543", ":FREQ?", false},
      {"z3801a-3543", ":PTIM:TCOD:CONT", false},  // not in 3543
      {"z3801a-3543", "PTIM:TCOD:CONT", false},
      {"z3801a-3543", ":PTIM:TCOD:FORM", true},
      {"z3801a-3543", ":LED:ACT", true},
      {"z3801a-3543", ":SYST:COMM:SER1:FDUP", true},
      // Symmetricom Z3805A 1.01.03: [:STATus] after DURation, TCOD:CONT present.
      {"z3805a-1.01.03", ":SYNC:HOLD:DUR:THR?", true},
      {"z3805a-1.01.03", ":SYNC:HOLD:DUR:THR:EXC?", true},
      {"z3805a-1.01.03", ":SYNC:HOLD:TUNC:PRES?", true},
      {"z3805a-1.01.03", ":PTIM:TCOD:CONT", true},
      {"z3805a-1.01.03", ":GPS:SAT:VIS:COUN?", false},
      {"z3805a-1.01.03", ":NO:SUCH?", false},
      // 58503A 3704: the probe's long mixed-case forms.
      {"58503a-3704", ":GPS:SATellite:TRACking:COUNt?", true},
      {"58503a-3704", ":SYNChronization:HOLDover:DURation:THReshold:EXCeeded?", true},
      {"58503a-3704", ":SYNChronization:HOLDover:TUNCertainty:PRESent?", true},
      {"58503a-3704", ":GPS:SAT:VIS:COUN?", false},
      {"58503a-3704", ":PTIM:TCOD:CONT", true},
  };
  for (const auto& c : cases) {
    const std::string_view text = EmbeddedTree(c.tree);
    ASSERT_FALSE(text.empty()) << c.tree;
    EXPECT_EQ(THeaderTree::Parse(text).Knows(c.header), c.known) << c.tree << " " << c.header;
  }
}

TEST(SimHeaderTree, DefaultNodesOnlyWhereTheCapturesShowThem) {
  const auto tree = THeaderTree::Parse(
      ":DIAGnostic:ROSCillator:EFControl:RELative?\n"
      ":SOURce:SYNChronization:HOLDover:DURation:STATus:THReshold? (set)\n"
      ":SOURce:ROSCillator:HOLDover:DURation:STATus:THReshold? (set)\n"
      ":SYSTem:STATus?\n");
  EXPECT_TRUE(tree.Knows(":DIAG:ROSC:EFC?"));
  EXPECT_TRUE(tree.Knows(":SYNC:HOLD:DUR:THR?"));
  EXPECT_TRUE(tree.Knows(":SYNC:HOLD:DUR:THR"));  // the setting form
  // The :ROSCillator twin shows no default in any capture; :SYSTem is no default node.
  EXPECT_FALSE(tree.Knows(":ROSC:HOLD:DUR:THR?"));
  EXPECT_FALSE(tree.Knows(":STAT?"));
  EXPECT_FALSE(tree.Knows("?"));
  EXPECT_FALSE(tree.Knows(":SYST::STAT?"));
}

}  // namespace
}  // namespace kavrel::sim
