#pragma once

#include <chrono>
#include <span>
#include <vector>

namespace parlance {

// A stretch of a recording between two cuts, mono at the recording's rate.
struct SpeechChunk {
    std::vector<float> samples;
    // Where the chunk starts in the recording, in samples.
    long long start = 0;
    // Whether any of it rose to speech; a chunk of room noise alone is not worth transcribing.
    bool hasSpeech = false;
};

// Cuts a recording into chunks at the pauses of its speech while it is being recorded, so that
// each finished chunk can be transcribed before the recording ends. The level of every 20 ms
// is held against a noise floor that follows the room: speech begins when a frame rises well
// above the floor and ends after a run of frames that fall back near it (hysteresis, so one
// quiet syllable is no pause). A pause cuts in its middle once the chunk is long enough to be
// worth a transcription of its own; a chunk that reaches the longest length without a pause
// is cut at its quietest frame. Not thread-safe: one recording's capture thread feeds it.
class SpeechChunker final {
public:
    struct Options {
        std::chrono::milliseconds shortestPause{250};
        // Whisper hears the words of shorter pieces worse (a sentence of 3 s loses one word in
        // ten that the whole recording keeps); longer ones leave more for the stop.
        std::chrono::milliseconds shortestChunk{5000};
        std::chrono::milliseconds longestChunk{30000};
        // A frame this far above the noise floor starts speech, and one within `pauseRise`
        // of it counts towards a pause (dB).
        float speechRise = 15.0f;
        float pauseRise = 8.0f;
        // Levels that count as speech, and as quiet, whatever the floor (dBFS): a digitally
        // silent floor would otherwise make any hiss speech. A room counts as quiet as
        // `quietestPause` until it is heard, so a recording may start with speech.
        float quietestSpeech = -45.0f;
        float quietestPause = -52.0f;
        // How fast the floor climbs towards a louder room (dB per second); it falls at once.
        float floorClimb = 10.0f;
    };

    static constexpr std::chrono::milliseconds frameLength{20};

    SpeechChunker(int sampleRate, Options options);
    explicit SpeechChunker(int sampleRate) : SpeechChunker(sampleRate, Options{}) {}

    // Takes the next samples of the recording; returns the chunks they finished, in order.
    std::vector<SpeechChunk> append(std::span<const float> samples);
    // The rest of the recording after the last cut; the chunker then starts over.
    SpeechChunk finish();

private:
    struct Frame {
        float level;
        bool speech;
    };

    void measureFrame(float level);
    // Ends a chunk at the start of frame `frameIndex` (counted from the chunk's start).
    SpeechChunk cutAt(std::size_t frameIndex);
    std::size_t framesIn(std::chrono::milliseconds length) const;

    const int frameSamples_;
    const Options options_;
    std::vector<float> samples_;
    std::vector<Frame> frames_;
    long long chunkStart_ = 0;
    float floor_;
    bool inSpeech_ = false;
    std::size_t quietFrames_ = 0;
    std::vector<SpeechChunk> finished_;
};

} // namespace parlance
