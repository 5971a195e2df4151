#include "ScriptedRecording.h"

#include "ui/RecordingPanel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace parlance::testing {
namespace {

// The panel's content, drawn off screen, for a view model driven by hand.
class RecordingViewTest : public ::testing::Test, protected ScriptedRecording {
protected:
    RecordingViewTest()
    {
        panel.show();
        viewModel.startRecording();
    }

    QQuickItem& item(const char* name)
    {
        QQuickItem* found = panelItem(panel, name);
        if (!found)
            throw std::runtime_error(std::string("no item named ") + name);
        return *found;
    }

    void click(const char* name)
    {
        QQuickItem& target = item(name);
        const QPointF centre = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
        QTest::mouseClick(target.window(), Qt::LeftButton, {}, centre.toPoint());
    }

    QList<QQuickItem*> bars()
    {
        QList<QQuickItem*> found;
        for (QQuickItem* child : item("waveform").childItems())
            if (QByteArray(child->metaObject()->className()).startsWith("QQuickRectangle"))
                found.append(child);
        return found;
    }

    RecordingPanel panel{viewModel};
};

TEST_F(RecordingViewTest, RecordingShowsDotWaveformAndTime)
{
    EXPECT_TRUE(item("recordingDot").isVisible());
    EXPECT_TRUE(item("waveform").isVisible());
    EXPECT_FALSE(item("statusText").isVisible());
    EXPECT_TRUE(item("cancelButton").isEnabled());
    EXPECT_EQ(item("cancelButton").opacity(), 1.0);
    EXPECT_TRUE(item("confirmButton").isEnabled());
    EXPECT_TRUE(item("checkmark").isVisible());
    EXPECT_FALSE(item("spinner").isVisible());

    timers.fire(RecordingViewModel::durationInterval, 75);
    EXPECT_EQ(item("elapsedTime").property("text").toString(), QStringLiteral("1:15"));
}

TEST_F(RecordingViewTest, WaveformDrawsThirtyBarsOfTheLevels)
{
    for (const float decibels : {-160.0f, -39.0f, 0.0f, 6.0f}) {
        recognizer.level = decibels;
        timers.fire(RecordingViewModel::levelInterval);
    }
    const QList<QQuickItem*> drawn = bars();
    ASSERT_EQ(drawn.size(), 30);
    EXPECT_EQ(item("waveform").width(), 118);
    EXPECT_EQ(item("waveform").height(), 32);
    // Resting bars, then silence (4.2), a quiet level at the 4-pixel minimum, full scale (28) and
    // an uncapped level above it.
    const qreal expectedHeights[] = {0.3 * 28, 0.15 * 28, 4, 28, 1.135 * 28};
    const qsizetype firstChecked = drawn.size() - 5;
    for (qsizetype bar = 0; bar < drawn.size(); ++bar) {
        const QQuickItem& shape = *drawn[bar];
        const QRectF frame = shape.mapRectToItem(&item("waveform"), QRectF(0, 0, shape.width(), shape.height()));
        EXPECT_EQ(frame.width(), 2);
        EXPECT_EQ(frame.x(), bar * 4) << "bar " << bar;
        EXPECT_NEAR(frame.center().y(), 16, 0.01) << "bar " << bar;
        EXPECT_NEAR(shape.height(), expectedHeights[std::max<qsizetype>(0, bar - firstChecked)], 1e-4) << "bar " << bar;
    }
}

TEST_F(RecordingViewTest, ProcessingShowsTheStatusAndDisablesBothButtons)
{
    viewModel.stopRecording();
    EXPECT_FALSE(item("recordingDot").isVisible());
    EXPECT_FALSE(item("waveform").isVisible());
    EXPECT_TRUE(item("statusText").isVisible());
    EXPECT_EQ(item("statusText").property("text").toString(), QStringLiteral("Transcribing..."));
    EXPECT_FALSE(item("cancelButton").isEnabled());
    EXPECT_EQ(item("cancelButton").opacity(), 0.5);
    EXPECT_FALSE(item("confirmButton").isEnabled());
    EXPECT_FALSE(item("checkmark").isVisible());
    EXPECT_TRUE(item("spinner").isVisible());

    click("cancelButton");
    click("confirmButton");
    EXPECT_EQ(recognizer.cancelCount, 0);
    EXPECT_EQ(recognizer.stopCount, 1);
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(RecordingViewTest, ConfirmStopsTheRecording)
{
    click("confirmButton");
    EXPECT_EQ(recognizer.stopCount, 1);
    EXPECT_TRUE(viewModel.isProcessing());
}

TEST_F(RecordingViewTest, CancelDiscardsTheRecording)
{
    click("cancelButton");
    EXPECT_EQ(recognizer.cancelCount, 1);
    EXPECT_FALSE(viewModel.isRecording());
    EXPECT_EQ(delivered, QStringList{QString()});
}

TEST_F(RecordingViewTest, EveryItemFitsInsideThePill)
{
    for (const char* name : {"cancelButton", "recordingDot", "waveform", "elapsedTime", "confirmButton"}) {
        const QQuickItem& shown = item(name);
        const QRectF frame = shown.mapRectToScene(QRectF(0, 0, shown.width(), shown.height()));
        EXPECT_TRUE(QRectF(QPointF(0, 0), RecordingPanel::size).contains(frame)) << name;
        EXPECT_EQ(frame.center().y(), 28) << name;
    }
    const QRectF cancel = item("cancelButton").mapRectToScene(QRectF(0, 0, 32, 32));
    const QRectF confirm = item("confirmButton").mapRectToScene(QRectF(0, 0, 32, 32));
    EXPECT_EQ(cancel.left(), RecordingPanel::size.width() - confirm.right()) << "the row is centred";
}

} // namespace
} // namespace parlance::testing
