// The countries' rules for the non-genuine ink warning: by the user's geographical location
// (GeoID), which warning variant to show, how often to remind and whether to offer help.
#pragma once

struct GeoWarningRule {
    int nGeoID;
    // 0 to 3: the warning dialog's variant.
    int nVariant;
    // 1 weekly, 2 daily, 3 always, else decided by the ink mask alone.
    int nReminder;
    // 1: the warning offers its help file.
    int nShowHelp;
};

inline constexpr int kGeoWarningRules = 170;
// kGeoWarningRules rows, then the end row {-1, 0, 0, 0}.
extern const GeoWarningRule GeoWarningRuleTable[kGeoWarningRules + 1];
