#pragma once
// One figure of a benchmark against its target, printed as a tab-separated line that
// scripts/bench.sh gathers into the table it ends with:
//   FIGURE  bench  figure  value unit  target  met | MISSED | -
#include <cmath>
#include <cstdio>

enum class FigureBound { AtMost, AtLeast, Near, None };

// Near: within `slack` of the target either way. None: reported without a target.
inline void ReportFigure(const char* bench, const char* figure, double value, const char* unit, FigureBound bound,
                         double target = 0, double slack = 0) {
    const char* verdict = "-";
    char targetText[64] = "-";
    switch (bound) {
    case FigureBound::AtMost:
        verdict = value <= target ? "met" : "MISSED";
        std::snprintf(targetText, sizeof targetText, "<= %g %s", target, unit);
        break;
    case FigureBound::AtLeast:
        verdict = value >= target ? "met" : "MISSED";
        std::snprintf(targetText, sizeof targetText, ">= %g %s", target, unit);
        break;
    case FigureBound::Near:
        verdict = std::fabs(value - target) <= slack ? "met" : "MISSED";
        std::snprintf(targetText, sizeof targetText, "%g +- %g %s", target, slack, unit);
        break;
    case FigureBound::None: break;
    }
    std::printf("FIGURE\t%s\t%s\t%.4g %s\t%s\t%s\n", bench, figure, value, unit, targetText, verdict);
    std::fflush(stdout);
}
