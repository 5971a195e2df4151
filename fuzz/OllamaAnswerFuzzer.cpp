// What comes back from the Ollama server, as the HTTP layer hands it over.
#include "HttpAnswer.h"

#include "polish/OllamaClient.h"

using namespace parlance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const std::optional<JsonPostAnswer> answer = fuzz::answerOf(data, size))
        fuzz::checkAnswerResult(*answer, OllamaClient::answerResult(*answer));
    return 0;
}
