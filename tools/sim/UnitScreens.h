#pragma once
// The captured status screens the unit personalities start from (see UnitScreens.cpp).

#include <string>
#include <vector>

namespace kavrel::sim::screens {

extern const std::vector<std::string> kZ3801aLocked;
extern const std::vector<std::string> kZ3805aHpLocked;
extern const std::vector<std::string> kZ3805aSymLocked;
extern const std::vector<std::string> kZ3805aSymHoldover;
extern const std::vector<std::string> k58503aLocked;
extern const std::vector<std::string> kUccmpLocked;
extern const std::vector<std::string> kJacksonLocked;
extern const std::vector<std::string> kJacksonHelp;  // not a screen: the HELP? listing

}  // namespace kavrel::sim::screens
