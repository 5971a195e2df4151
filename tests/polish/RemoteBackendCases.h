#pragma once

#include "LoopbackHttpServer.h"

#include "polish/PolishBackends.h"
#include "polish/PolishMode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace parlance::testing {

// The sampling values each mode sends to the remote back-ends.
struct SamplingCase {
    PolishMode mode;
    double temperature;
    int tokenLimit;
};

inline void PrintTo(const SamplingCase& c, std::ostream* os) { *os << rawValue(c.mode).toStdString(); }

inline const std::vector<SamplingCase> samplingCases{
    {PolishMode::clean, 0.1, 1024},  {PolishMode::professional, 0.15, 1536}, {PolishMode::casual, 0.2, 1536},
    {PolishMode::concise, 0.15, 1024}, {PolishMode::email, 0.25, 2048},      {PolishMode::bullets, 0.25, 2048},
    {PolishMode::genius, 0.35, 2048}};

// A server answer and what the back-end makes of it: the text, or the failure's description.
struct AnswerCase {
    const char* name;
    HttpResponse response;
    bool succeeds;
    QString textOrDescription;
};

inline void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

inline std::string answerCaseName(const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; }

inline void expectOutcome(const BackendResult& result, const AnswerCase& c)
{
    EXPECT_EQ(result.succeeded(), c.succeeds);
    EXPECT_EQ(c.succeeds ? result.text() : result.failureDescription(), c.textOrDescription);
}

} // namespace parlance::testing
