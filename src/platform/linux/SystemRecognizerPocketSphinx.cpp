#include "platform/linux/SystemRecognizerPocketSphinx.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <samplerate.h>
#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace parlance {
namespace {

constexpr int modelSampleRate = 16000;
constexpr sf_count_t framesPerBlock = 4096;

struct ModelFiles {
    QString acousticModel;
    QString languageModel;
    QString dictionary;
};

ModelFiles modelFiles(const QString& folder)
{
    const QDir dir(folder);
    return {dir.filePath(QStringLiteral("en-us")), dir.filePath(QStringLiteral("en-us.lm.bin")),
            dir.filePath(QStringLiteral("cmudict-en-us.dict"))};
}

using SampleConsumer = std::function<bool(const short* samples, int count)>;

// Hands the file's audio to `consume` as mono 16-bit samples at the model's rate, block by
// block; stops early when `consume` returns false.
bool readAtModelRate(const QString& path, const SampleConsumer& consume, QString* error)
{
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(QFile::encodeName(path).constData(), SFM_READ, &info),
                                                           &sf_close);
    if (!file) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)));
        return false;
    }
    const double ratio = double(modelSampleRate) / info.samplerate;
    int resamplerError = 0;
    const std::unique_ptr<SRC_STATE, SRC_STATE* (*)(SRC_STATE*)> resampler(
        ratio == 1.0 ? nullptr : src_new(SRC_SINC_MEDIUM_QUALITY, 1, &resamplerError), &src_delete);
    if (ratio != 1.0 && (!resampler || !src_is_valid_ratio(ratio))) {
        *error = QStringLiteral("Cannot resample %1 Hz audio: %2")
                     .arg(info.samplerate)
                     .arg(QString::fromUtf8(src_strerror(resamplerError)));
        return false;
    }

    std::vector<float> frames(std::size_t(framesPerBlock) * std::size_t(info.channels));
    std::vector<float> mono(framesPerBlock);
    std::vector<float> resampled(std::size_t(framesPerBlock * std::max(ratio, 1.0)) + 64);
    std::vector<short> samples(resampled.size());
    const auto deliver = [&](const float* data, long count) {
        src_float_to_short_array(data, samples.data(), int(count));
        return consume(samples.data(), int(count));
    };

    for (;;) {
        const sf_count_t read = sf_readf_float(file.get(), frames.data(), framesPerBlock);
        const bool last = read < framesPerBlock;
        for (sf_count_t frame = 0; frame < read; ++frame) {
            float sum = 0;
            for (int channel = 0; channel < info.channels; ++channel)
                sum += frames[std::size_t(frame * info.channels + channel)];
            mono[std::size_t(frame)] = sum / float(info.channels);
        }
        if (!resampler) {
            if (read > 0 && !deliver(mono.data(), long(read)))
                return true;
        } else {
            SRC_DATA data{};
            data.data_in = mono.data();
            data.input_frames = long(read);
            data.src_ratio = ratio;
            data.end_of_input = last ? 1 : 0;
            for (;;) {
                data.data_out = resampled.data();
                data.output_frames = long(resampled.size());
                if (const int failure = src_process(resampler.get(), &data); failure != 0) {
                    *error = QString::fromUtf8(src_strerror(failure));
                    return false;
                }
                if (data.output_frames_gen > 0 && !deliver(resampled.data(), data.output_frames_gen))
                    return true;
                data.data_in += data.input_frames_used;
                data.input_frames -= data.input_frames_used;
                // At the end, keep asking until the resampler has nothing more to give.
                if (data.input_frames == 0 && (!last || data.output_frames_gen == 0))
                    break;
            }
        }
        if (last)
            return true;
    }
}

} // namespace

class SystemRecognizerPocketSphinx::Task final : public RecognitionTask {
public:
    void cancel() override { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

// The loaded model, shared with the recognitions still running; one recognition at a time.
class SystemRecognizerPocketSphinx::Decoder final {
public:
    explicit Decoder(QString modelFolder)
        : modelFolder_(std::move(modelFolder))
    {
    }

    ~Decoder()
    {
        if (decoder_)
            ps_free(decoder_);
    }

    const QString& modelFolder() const { return modelFolder_; }

    void close() { closing_ = true; }

    // The event that ends the recognition, or nothing when it was stopped early.
    std::optional<RecognitionEvent> recognize(const QString& path, const Task& task)
    {
        std::lock_guard lock(mutex_);
        const auto stopRequested = [&] { return closing_ || task.isCancelled(); };
        if (stopRequested())
            return std::nullopt;
        QString error;
        if (!load(&error))
            return RecognitionEvent{RecognitionEvent::Kind::Error, error};
        if (ps_start_utt(decoder_) < 0)
            return RecognitionEvent{RecognitionEvent::Kind::Error, QStringLiteral("PocketSphinx cannot start")};
        const bool read = readAtModelRate(
            path,
            [&](const short* samples, int count) {
                ps_process_raw(decoder_, samples, std::size_t(count), FALSE, FALSE);
                return !stopRequested();
            },
            &error);
        ps_end_utt(decoder_);
        if (stopRequested())
            return std::nullopt;
        if (!read)
            return RecognitionEvent{RecognitionEvent::Kind::Error, error};
        int32 score = 0;
        const char* hypothesis = ps_get_hyp(decoder_, &score);
        const QString text = QString::fromUtf8(hypothesis ? hypothesis : "").trimmed();
        if (text.isEmpty())
            return RecognitionEvent{RecognitionEvent::Kind::Error, QStringLiteral("No speech detected")};
        return RecognitionEvent{RecognitionEvent::Kind::Final, text};
    }

private:
    bool load(QString* error)
    {
        if (decoder_)
            return true;
        const ModelFiles files = modelFiles(modelFolder_);
        const QByteArray acousticModel = QFile::encodeName(files.acousticModel);
        const QByteArray languageModel = QFile::encodeName(files.languageModel);
        const QByteArray dictionary = QFile::encodeName(files.dictionary);
        // The library writes its progress to standard error unless told otherwise.
        err_set_logfp(nullptr);
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acousticModel.constData(), "-lm",
                                       languageModel.constData(), "-dict", dictionary.constData(), "-logfn",
                                       "/dev/null", nullptr);
        if (config) {
            decoder_ = ps_init(config);
            cmd_ln_free_r(config);
        }
        if (!decoder_) {
            *error = QStringLiteral("PocketSphinx cannot load the model in ") + modelFolder_;
            return false;
        }
        return true;
    }

    const QString modelFolder_;
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    ps_decoder_t* decoder_ = nullptr;
};

QString SystemRecognizerPocketSphinx::defaultModelFolder()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

SystemRecognizerPocketSphinx::SystemRecognizerPocketSphinx(const QString& modelFolder)
    : decoder_(std::make_shared<Decoder>(modelFolder))
{
    pool_.setMaxThreadCount(1);
}

SystemRecognizerPocketSphinx::~SystemRecognizerPocketSphinx()
{
    decoder_->close();
    pool_.clear();
    pool_.waitForDone();
}

bool SystemRecognizerPocketSphinx::isAvailable() const
{
    const ModelFiles files = modelFiles(decoder_->modelFolder());
    return QFileInfo(files.acousticModel).isDir() && QFileInfo::exists(files.languageModel)
        && QFileInfo::exists(files.dictionary);
}

std::shared_ptr<RecognitionTask> SystemRecognizerPocketSphinx::recognize(const QString& audioPath, EventHandler onEvent)
{
    auto task = std::make_shared<Task>();
    pool_.start([decoder = decoder_, task, audioPath, onEvent = std::move(onEvent)] {
        if (const auto event = decoder->recognize(audioPath, *task))
            onEvent(*event);
    });
    return task;
}

} // namespace parlance
