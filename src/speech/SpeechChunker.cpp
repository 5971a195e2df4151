#include "speech/SpeechChunker.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace parlance {
namespace {

// The level of a frame of digital silence.
constexpr float silentLevel = -120.0f;

float levelOf(std::span<const float> frame)
{
    double energy = 0;
    for (const float sample : frame)
        energy += double(sample) * sample;
    const double meanSquare = energy / double(std::max<std::size_t>(frame.size(), 1));
    return std::max(silentLevel, float(10.0 * std::log10(meanSquare + 1e-12)));
}

} // namespace

SpeechChunker::SpeechChunker(int sampleRate, Options options)
    : frameSamples_(std::max(1, int(sampleRate * frameLength.count() / 1000)))
    , options_(options)
    , floor_(options.quietestPause)
{
}

std::size_t SpeechChunker::framesIn(std::chrono::milliseconds length) const
{
    return std::size_t(length / frameLength);
}

std::vector<SpeechChunk> SpeechChunker::append(std::span<const float> samples)
{
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    while (samples_.size() >= (frames_.size() + 1) * std::size_t(frameSamples_)) {
        const auto frame = std::span<const float>(samples_).subspan(frames_.size() * frameSamples_, frameSamples_);
        measureFrame(levelOf(frame));
    }
    return std::exchange(finished_, {});
}

void SpeechChunker::measureFrame(float level)
{
    const float frameSeconds = float(frameLength.count()) / 1000.0f;
    // Speech would lift the floor to itself: while it lasts the floor climbs a twentieth as fast.
    const float climb = options_.floorClimb * frameSeconds * (inSpeech_ ? 0.05f : 1.0f);
    floor_ = level < floor_ ? level : std::min(level, floor_ + climb);

    const float speechLevel = std::max(floor_ + options_.speechRise, options_.quietestSpeech);
    const float pauseLevel = std::max(floor_ + options_.pauseRise, options_.quietestPause);
    if (!inSpeech_ && level >= speechLevel) {
        inSpeech_ = true;
        quietFrames_ = 0;
    } else if (inSpeech_) {
        quietFrames_ = level < pauseLevel ? quietFrames_ + 1 : 0;
    }
    frames_.push_back({level, inSpeech_});

    if (inSpeech_ && quietFrames_ >= framesIn(options_.shortestPause)) {
        inSpeech_ = false;
        quietFrames_ = 0;
        // The pause's frames were counted as speech until it was known to be one.
        const std::size_t pauseFrames = framesIn(options_.shortestPause);
        for (std::size_t i = frames_.size() - pauseFrames; i < frames_.size(); ++i)
            frames_[i].speech = false;
        if (frames_.size() >= framesIn(options_.shortestChunk))
            finished_.push_back(cutAt(frames_.size() - pauseFrames / 2));
        return;
    }
    if (frames_.size() < framesIn(options_.longestChunk))
        return;
    if (std::none_of(frames_.cbegin(), frames_.cend(), [](const Frame& f) { return f.speech; })) {
        // Nothing but room: cut where the chunk ends, so the speech to come starts afresh.
        finished_.push_back(cutAt(frames_.size()));
        return;
    }
    // No pause long enough: the quietest frame after the shortest chunk takes the cut.
    const auto searchFrom = frames_.cbegin() + std::ptrdiff_t(std::min(framesIn(options_.shortestChunk), frames_.size() - 1));
    const auto quietest = std::min_element(searchFrom, frames_.cend(),
                                           [](const Frame& a, const Frame& b) { return a.level < b.level; });
    finished_.push_back(cutAt(std::size_t(quietest - frames_.cbegin())));
}

SpeechChunk SpeechChunker::cutAt(std::size_t frameIndex)
{
    frameIndex = std::max<std::size_t>(frameIndex, 1);
    const std::size_t sampleCount = frameIndex * std::size_t(frameSamples_);
    SpeechChunk chunk;
    chunk.start = chunkStart_;
    chunk.samples.assign(samples_.cbegin(), samples_.cbegin() + std::ptrdiff_t(sampleCount));
    chunk.hasSpeech = std::any_of(frames_.cbegin(), frames_.cbegin() + std::ptrdiff_t(frameIndex),
                                  [](const Frame& f) { return f.speech; });
    samples_.erase(samples_.cbegin(), samples_.cbegin() + std::ptrdiff_t(sampleCount));
    frames_.erase(frames_.cbegin(), frames_.cbegin() + std::ptrdiff_t(frameIndex));
    chunkStart_ += (long long)sampleCount;
    return chunk;
}

SpeechChunk SpeechChunker::finish()
{
    SpeechChunk rest;
    rest.start = chunkStart_;
    rest.hasSpeech = std::any_of(frames_.cbegin(), frames_.cend(), [](const Frame& f) { return f.speech; });
    // A last frame too short to be measured may still hold the start of a word.
    const std::size_t measured = frames_.size() * std::size_t(frameSamples_);
    if (!rest.hasSpeech && samples_.size() > measured) {
        const float level = levelOf(std::span<const float>(samples_).subspan(measured));
        rest.hasSpeech = level >= std::max(floor_ + options_.speechRise, options_.quietestSpeech);
    }
    rest.samples = std::move(samples_);
    samples_.clear();
    frames_.clear();
    chunkStart_ = 0;
    floor_ = options_.quietestPause;
    inSpeech_ = false;
    quietFrames_ = 0;
    return rest;
}

} // namespace parlance
