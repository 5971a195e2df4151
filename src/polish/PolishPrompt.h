#pragma once

#include "polish/AppCategory.h"
#include "polish/PolishMode.h"
#include "polish/TranscriptLanguage.h"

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

// `recentContext` is the block of the user's recent dictations, when there is one. A transcript
// in another language than English comes with a line that asks the model to keep its language.
PolishPrompt buildPrompt(const QString& resolvedTranscript, PolishMode mode, const AppContext& context,
                         const QString& customContext, const std::optional<QString>& recentContext,
                         const TranscriptLanguage& language = {});

} // namespace parlance
