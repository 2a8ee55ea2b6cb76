// kavrel-tool week: the week name that a date's data file carries ("2016CW18").
#include <cstdio>
#include <string>

#include "Commands.h"
#include "base/DateTime.h"

namespace kavrel::cli {
namespace {

// Strict "YYYY-MM-DD": four digits, two, two, and a real calendar date.
bool ParseIsoDate(const std::string& text, base::TDateTime& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  return base::TryEncodeDate(year, month, day, date);
}

int RunWeek(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "Usage: kavrel-tool week YYYY-MM-DD\n");
    return 2;
  }
  base::TDateTime date = 0;
  if (!ParseIsoDate(args[0], date)) {
    std::fprintf(stderr, "kavrel-tool week: '%s' is not a date of the form YYYY-MM-DD\n", args[0].c_str());
    return 2;
  }
  std::printf("%s\n", base::CalendarWeekName(date).c_str());
  return 0;
}

const TCommandRegistration kRegistration{
    {"week", "week YYYY-MM-DD", "ISO week name of the date, as in the data file's name (2016CW18)", RunWeek}};

}  // namespace
}  // namespace kavrel::cli
