// What comes back from the Ollama server, as the HTTP layer hands it over.
#include "FuzzSupport.h"

#include "polish/OllamaClient.h"
#include "polish/JsonPost.h"

using namespace parlance;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startQt();
    return 0;
}

// The first byte chooses the kind of answer: no connection, not HTTP, success, or another
// status taken from the next two bytes; the rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    JsonPostAnswer answer;
    answer.body = fuzz::bytesOf(data + 3, size - 3);
    switch (data[0] % 4) {
    case 0:
        answer.transportError = QString::fromUtf8(answer.body);
        if (answer.transportError.isEmpty())
            return 0;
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

    const BackendResult result = OllamaClient::answerResult(answer);
    if (result.succeeded())
        fuzz::require(answer.transportError.isEmpty() && answer.status == 200, "only an HTTP 200 answer succeeds");
    else
        fuzz::require(!result.failureDescription().isEmpty(), "a failure says why");
    return 0;
}
