#pragma once

#include "FuzzSupport.h"

#include "polish/JsonPost.h"
#include "polish/PolishBackends.h"

#include <optional>

namespace parlance::fuzz {

// What the HTTP layer hands a back-end. The first byte chooses the kind of answer: no
// connection, not HTTP, success, or another status taken from the next two bytes; the rest
// is the body (or the transport error's text). Nothing for an input too short.
inline std::optional<JsonPostAnswer> answerOf(const uint8_t* data, size_t size)
{
    if (size < 3)
        return std::nullopt;
    JsonPostAnswer answer;
    answer.body = bytesOf(data + 3, size - 3);
    switch (data[0] % 4) {
    case 0:
        answer.transportError = QString::fromUtf8(answer.body);
        if (answer.transportError.isEmpty())
            return std::nullopt;
        break;
    case 1:
        break;
    case 2:
        answer.status = 200;
        break;
    default:
        answer.status = 100 + (data[1] << 8 | data[2]) % 500;
        break;
    }
    return answer;
}

// What every back-end promises about reading an answer.
inline void checkAnswerResult(const JsonPostAnswer& answer, const BackendResult& result)
{
    if (result.succeeded())
        require(answer.transportError.isEmpty() && answer.status == 200, "only an HTTP 200 answer succeeds");
    else
        require(!result.failureDescription().isEmpty(), "a failure says why");
}

} // namespace parlance::fuzz
