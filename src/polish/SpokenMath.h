#pragma once

#include <QString>

#include <optional>

namespace parlance {

// Replaces spoken arithmetic ("10 times 2", "five times six", "half of 100") by its result.
// Results are written with the grouping of the current locale.
QString resolveSpokenMath(const QString& transcript);

// A number written in digits (commas allowed) or one of the number words "zero" to "billion".
std::optional<double> parseSpokenNumber(const QString& text);

// Whole numbers below 1e12 as integers, grouped from 1000 on in the current locale's style;
// anything else with two decimals.
QString formatMathResult(double value);

} // namespace parlance
