#pragma once

#include <QStringList>

#include <algorithm>
#include <vector>

namespace parlance::testing {

// Word-level edit distance between what was said and what was recognised: substitutions,
// insertions and deletions.
inline int wordErrors(const QStringList& reference, const QStringList& hypothesis)
{
    std::vector<int> previous(std::size_t(hypothesis.size()) + 1);
    std::vector<int> current(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const int substitution = previous[std::size_t(j - 1)] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
            current[std::size_t(j)] = std::min({substitution, previous[std::size_t(j)] + 1, current[std::size_t(j - 1)] + 1});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

// Word errors over the words said.
inline double wordErrorRate(const QStringList& reference, const QStringList& hypothesis)
{
    return double(wordErrors(reference, hypothesis)) / double(std::max<qsizetype>(reference.size(), 1));
}

} // namespace parlance::testing
