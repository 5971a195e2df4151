#include "speech/SpeechChunker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace parlance {
namespace {

constexpr int rate = 16000;

enum class Sound { voice, silence, room, loudRoom, dip };

struct Stretch {
    Sound sound;
    double seconds;
};

// Voice: a 220 Hz tone at -20 dBFS with a syllable's rise and fall every 250 ms. Room: white
// noise at -55 dBFS, loud room at -42 dBFS. Dip: 40 ms of voice at a tenth of its level, too
// short to be a pause.
std::vector<float> render(const std::vector<Stretch>& stretches)
{
    std::mt19937 random(7);
    std::vector<float> samples;
    for (const auto& [sound, seconds] : stretches) {
        const std::size_t count = std::size_t(std::lround(seconds * rate));
        std::normal_distribution<float> room(0.0f, sound == Sound::loudRoom ? 0.008f : 0.0018f);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = double(i) / rate;
            const double syllable = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 4 * t);
            const double voice = 0.14 * syllable * std::sin(2 * std::numbers::pi * 220 * t);
            switch (sound) {
            case Sound::voice: samples.push_back(float(voice)); break;
            case Sound::dip: samples.push_back(float(voice * 0.1)); break;
            case Sound::silence: samples.push_back(0.0f); break;
            case Sound::room:
            case Sound::loudRoom: samples.push_back(room(random)); break;
            }
        }
    }
    return samples;
}

struct ChunkCase {
    const char* name;
    std::vector<Stretch> recording;
    // Where each cut falls, within [earliest, latest] seconds.
    std::vector<std::pair<double, double>> cuts;
    // For every chunk, the rest at the end included.
    std::vector<bool> speech;
};

void PrintTo(const ChunkCase& chunkCase, std::ostream* os)
{
    *os << chunkCase.name;
}

class SpeechChunkerTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(SpeechChunkerTest, cutsAtPausesAndKeepsEverySample)
{
    const ChunkCase& chunkCase = GetParam();
    const std::vector<float> recording = render(chunkCase.recording);
    // A capture hands over buffers of any size; the cuts must not depend on them.
    for (const std::size_t bufferSize : {std::size_t(4096), std::size_t(333), std::size_t(20000)}) {
        SCOPED_TRACE("buffers of " + std::to_string(bufferSize) + " samples");
        SpeechChunker chunker(rate);
        std::vector<SpeechChunk> chunks;
        for (std::size_t start = 0; start < recording.size(); start += bufferSize) {
            const std::size_t size = std::min(bufferSize, recording.size() - start);
            for (SpeechChunk& chunk : chunker.append(std::span(recording).subspan(start, size)))
                chunks.push_back(std::move(chunk));
        }
        chunks.push_back(chunker.finish());

        ASSERT_EQ(chunks.size(), chunkCase.cuts.size() + 1);
        std::vector<float> joined;
        for (std::size_t index = 0; index < chunks.size(); ++index) {
            EXPECT_EQ(chunks[index].start, (long long)joined.size()) << "chunk " << index << " follows the one before";
            EXPECT_EQ(chunks[index].hasSpeech, bool(chunkCase.speech.at(index))) << "chunk " << index;
            joined.insert(joined.end(), chunks[index].samples.cbegin(), chunks[index].samples.cend());
            if (index < chunkCase.cuts.size()) {
                const double cut = double(joined.size()) / rate;
                EXPECT_GE(cut, chunkCase.cuts[index].first) << "cut " << index;
                EXPECT_LE(cut, chunkCase.cuts[index].second) << "cut " << index;
            }
        }
        EXPECT_EQ(joined, recording) << "no sample lost or doubled";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, SpeechChunkerTest,
    ::testing::Values(
        ChunkCase{"pauseInSilenceCutsInItsMiddle",
                  {{Sound::voice, 6}, {Sound::silence, 0.5}, {Sound::voice, 2}},
                  {{6.1, 6.4}},
                  {true, true}},
        ChunkCase{"pauseInRoomNoise",
                  {{Sound::room, 0.5}, {Sound::voice, 6}, {Sound::room, 0.4}, {Sound::voice, 2}},
                  {{6.55, 6.85}},
                  {true, true}},
        ChunkCase{"pauseInLoudRoomNoise",
                  {{Sound::loudRoom, 0.5}, {Sound::voice, 6}, {Sound::loudRoom, 1.0}, {Sound::voice, 2}},
                  {{6.55, 7.4}},
                  {true, true}},
        ChunkCase{"pauseShorterThanThePauseLengthIsNoCut",
                  {{Sound::voice, 6}, {Sound::silence, 0.15}, {Sound::voice, 2}},
                  {},
                  {true}},
        ChunkCase{"pauseBeforeTheShortestChunkIsNoCut",
                  {{Sound::voice, 3.5}, {Sound::silence, 0.6}, {Sound::voice, 2}},
                  {},
                  {true}},
        ChunkCase{"eachLongEnoughPauseCuts",
                  {{Sound::voice, 6}, {Sound::room, 1.0}, {Sound::voice, 6}, {Sound::room, 0.6}, {Sound::voice, 1}},
                  {{6.1, 6.9}, {13.1, 13.5}},
                  {true, true, true}},
        ChunkCase{"trailingPauseCutsAndLeavesAQuietRest",
                  {{Sound::voice, 6}, {Sound::room, 2.0}},
                  {{6.1, 6.4}},
                  {true, false}},
        ChunkCase{"fortySecondsWithoutPauseCutAtTheQuietestMoment",
                  {{Sound::voice, 17}, {Sound::dip, 0.04}, {Sound::voice, 23}},
                  {{16.98, 17.06}},
                  {true, true}},
        ChunkCase{"roomNoiseAloneGivesChunksWithoutSpeech",
                  {{Sound::room, 65}},
                  {{29.9, 30.1}, {59.9, 60.1}},
                  {false, false, false}},
        ChunkCase{"speechAfterLongSilenceStartsAtTheCut",
                  {{Sound::silence, 31}, {Sound::voice, 2}},
                  {{29.9, 30.1}},
                  {false, true}},
        ChunkCase{"nothingRecorded", {}, {}, {false}}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST(SpeechChunkerFinishTest, startsOverForTheNextRecording)
{
    SpeechChunker chunker(rate);
    const std::vector<float> first = render({{Sound::voice, 6}, {Sound::silence, 0.5}, {Sound::voice, 1}});
    EXPECT_EQ(chunker.append(first).size(), 1u);
    chunker.finish();
    const std::vector<float> second = render({{Sound::silence, 1}});
    EXPECT_TRUE(chunker.append(second).empty());
    const SpeechChunk rest = chunker.finish();
    EXPECT_EQ(rest.start, 0);
    EXPECT_EQ(rest.samples.size(), second.size());
    EXPECT_FALSE(rest.hasSpeech);
}

TEST(SpeechChunkerFinishTest, aWordInTheLastUnmeasuredMomentIsSpeech)
{
    SpeechChunker chunker(rate);
    // 10 ms: shorter than one measured frame.
    EXPECT_TRUE(chunker.append(render({{Sound::voice, 0.01}})).empty());
    EXPECT_TRUE(chunker.finish().hasSpeech);
}

} // namespace
} // namespace parlance
