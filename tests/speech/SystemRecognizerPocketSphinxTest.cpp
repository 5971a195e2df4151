#include "platform/linux/SystemRecognizerPocketSphinx.h"
#include "speech/SpeechRecognizer.h"

#include "RecognizerFixture.h"
#include "TestSpeech.h"
#include "WavFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parlance {
namespace {

class SystemRecognizerPocketSphinxTest : public ::testing::Test, protected testing::RecognizerFixture {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    SystemRecognizerPocketSphinx pocketSphinx;
    SpeechRecognizer recognizer{SpeechRecognizerServices{input, pocketSphinx, engine, settings, *polisher, {}}};
};

TEST_F(SystemRecognizerPocketSphinxTest, IsAvailableWithDebiansModel)
{
    EXPECT_TRUE(pocketSphinx.isAvailable());
}

TEST_F(SystemRecognizerPocketSphinxTest, RecognisesASpokenSentence)
{
    QString error;
    ASSERT_TRUE(testing::synthesizeSpeech(QStringLiteral("Please call me tomorrow morning."), path("speech.wav"), &error))
        << error.toStdString();

    const std::optional<QString> text = recognizer.transcribeWithSystemRecognizer(path("speech.wav"));

    ASSERT_TRUE(text);
    for (const char* word : {"call", "tomorrow", "morning"})
        EXPECT_TRUE(text->split(QLatin1Char(' ')).contains(QLatin1String(word))) << text->toStdString();
}

TEST_F(SystemRecognizerPocketSphinxTest, GivesNothingForSilence)
{
    ASSERT_TRUE(testing::writeWav(path("silence.wav"), 16000, std::vector<float>(2 * 16000, 0.0f)));
    EXPECT_EQ(recognizer.transcribeWithSystemRecognizer(path("silence.wav")), std::nullopt);
}

TEST_F(SystemRecognizerPocketSphinxTest, GivesNothingForAFileItCannotRead)
{
    EXPECT_EQ(recognizer.transcribeWithSystemRecognizer(path("missing.wav")), std::nullopt);
}

TEST(SystemRecognizerPocketSphinxModelTest, IsUnavailableWithoutItsModel)
{
    QTemporaryDir emptyFolder;
    SystemRecognizerPocketSphinx systemRecognizer(emptyFolder.path());
    EXPECT_FALSE(systemRecognizer.isAvailable());
}

} // namespace
} // namespace parlance
