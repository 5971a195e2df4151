#pragma once

#include <QString>

namespace parlance {

// The kind of application the user dictates into.
enum class AppCategory { coding, email, messaging, writing, browser, terminal, design, spreadsheet, notes, general };

QString rawValue(AppCategory category);

// Classifies an application by words in its (localized) name; `general` when none fits.
AppCategory detectAppCategory(const QString& appName);

// A short description of the domain, for the prompt.
QString domainHint(AppCategory category);

// The application a polish is for, built once per polish.
struct AppContext {
    QString appName;
    AppCategory category = AppCategory::general;
    QString domainHint;

    // "Unknown" stands in for an empty name.
    static AppContext forApplication(const QString& appName);
};

} // namespace parlance
