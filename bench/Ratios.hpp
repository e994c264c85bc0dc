// The table that every bench program ends with: each pair of ours against its
// floor, and one line per pair that scripts read:
//   ratio NAME VALUE GOAL      (GOAL "-" where the pair is only reported)
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace Bench {

struct TRatioRow {
    std::string Name;
    std::string Ours;   // what our side is
    std::string Floor;  // what the floor is made of
    double OursValue = NAN;
    double FloorValue = NAN;
    double Ratio = NAN;  // when not given: OursValue / FloorValue
    std::string Unit;    // of both values
    double Goal = 0;     // 0: reported only
};

inline std::string GoalText(double Goal) {
    if (Goal <= 0) return "-";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.2f", Goal);
    return Text;
}

inline double RatioOf(const TRatioRow& Row) {
    if (!std::isnan(Row.Ratio)) return Row.Ratio;
    return Row.FloorValue > 0 ? Row.OursValue / Row.FloorValue : NAN;
}

// The human table, with the values and what each side is.
inline void PrintTable(const char* Title, const std::vector<TRatioRow>& Rows) {
    std::printf("%s\n", Title);
    std::printf("  %-30s %12s %12s %-5s %6s %6s  %s\n", "pair", "ours", "floor", "unit", "ratio", "goal",
                "ours / floor");
    for (const TRatioRow& Row : Rows)
        std::printf("  %-30s %12.4g %12.4g %-5s %6.3f %6s  %s / %s\n", Row.Name.c_str(), Row.OursValue, Row.FloorValue,
                    Row.Unit.c_str(), RatioOf(Row), GoalText(Row.Goal).c_str(), Row.Ours.c_str(), Row.Floor.c_str());
    std::printf("\n");
}

inline void PrintRatioLines(const std::vector<TRatioRow>& Rows) {
    for (const TRatioRow& Row : Rows)
        std::printf("ratio %s %.3f %s\n", Row.Name.c_str(), RatioOf(Row), GoalText(Row.Goal).c_str());
}

}  // namespace Bench
