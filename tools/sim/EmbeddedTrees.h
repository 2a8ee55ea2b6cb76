#pragma once
// The SCPI header trees of tests/data/captures/scpi, built into the simulator so that it runs
// without the source tree at hand.

#include <string_view>

namespace kavrel::sim {

// The text of the tree file "<name>.txt" (e.g. "z3801a-3543"); empty when it was not built in.
std::string_view EmbeddedTree(std::string_view name);

}  // namespace kavrel::sim
