#include "TriggerFixture.h"
#include "XTestKeys.h"

#include "platform/linux/DesktopX11.h"
#include "platform/linux/HotKeysX11.h"
#include "platform/linux/SystemClock.h"

namespace parlance::testing {
namespace {

using namespace keysyms;

// The real X11 service of the test desktop; keys are pressed through XTest from another
// connection, as a keyboard would.
class TriggerKeysTest : public TriggerFixture<HotKeysX11, SystemClock> {
protected:
    void SetUp() override { ASSERT_TRUE(keys.isValid()) << "no XTest on the test desktop"; }

    XTestKeys keys;
};

TEST_F(TriggerKeysTest, TwoTapsOfCtrlStartAndTwoMoreStop)
{
    keys.tap(controlLeft);
    keys.tap(controlLeft);
    EXPECT_TRUE(waitUntil([&] { return requests == QStringList{"start"}; }));

    showPanel(true);
    keys.tap(controlRight);
    keys.tap(controlRight);
    EXPECT_TRUE(waitUntil([&] { return requests == QStringList({"start", "stop"}); }));
}

TEST_F(TriggerKeysTest, EscapeCancelsWhileThePanelIsVisibleAndBelongsToTheFocusedFieldOtherwise)
{
    DesktopX11 desktop;
    const std::unique_ptr<TextFieldsProgram> program = startFocusedTextField(desktop);
    ASSERT_TRUE(program);
    const auto escapesInProgram = [&] { return program->read().value("escapes").toInt(-1); };

    showPanel(true);
    EXPECT_TRUE(log.contains("ESC hotkey registered successfully"));
    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return requests == QStringList{"cancel"}; }));

    showPanel(false);
    keys.tap(escape);
    EXPECT_TRUE(waitUntil([&] { return escapesInProgram() >= 1; })) << "Escape never reached the focused field";
    // Only the press after the panel closed reached the field, and it cancelled nothing.
    EXPECT_EQ(escapesInProgram(), 1);
    EXPECT_EQ(requests, QStringList{"cancel"});
}

} // namespace
} // namespace parlance::testing
