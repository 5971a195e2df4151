#pragma once

#include "polish/AppCategory.h"
#include "polish/PolishMode.h"

#include <QString>

#include <optional>

namespace parlance {

// What a language model is asked: its instructions and the message to answer.
struct PolishPrompt {
    QString systemPrompt;
    QString userMessage;
};

// The lines that tell the model where the user is and what to preserve there.
QString buildContextBlock(const AppContext& context, PolishMode mode, const QString& customContext);

// `recentContext` is the block of the user's recent dictations, when there is one.
PolishPrompt buildPrompt(const QString& resolvedTranscript, PolishMode mode, const AppContext& context,
                         const QString& customContext, const std::optional<QString>& recentContext);

} // namespace parlance
