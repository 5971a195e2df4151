#include "DesktopFixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <glib.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace parlance::testing {
namespace {

struct Target {
    const char* name;
    TextFieldsProgram::Toolkit toolkit;
    TextFieldsProgram::Field field;
};

void PrintTo(const Target& target, std::ostream* os)
{
    *os << target.name;
}

const Target targets[] = {
    {"QtSingleLine", TextFieldsProgram::Toolkit::Qt, TextFieldsProgram::Field::Single},
    {"QtMultiLine", TextFieldsProgram::Toolkit::Qt, TextFieldsProgram::Field::Multi},
    {"GtkSingleLine", TextFieldsProgram::Toolkit::Gtk, TextFieldsProgram::Field::Single},
    {"GtkMultiLine", TextFieldsProgram::Toolkit::Gtk, TextFieldsProgram::Field::Multi},
};

class AccessibleFieldTest : public DesktopFixture, public ::testing::WithParamInterface<Target> {
protected:
    void SetUp() override
    {
        program = startProgram({GetParam().toolkit, u"Fields "_s + GetParam().name}, GetParam().field);
        ASSERT_NE(program->pid(), 0);
    }

    AccessibleElementPtr focusedField()
    {
        AccessibleElementPtr element;
        waitUntil([&] {
            const AccessibilityResult<AccessibleElementPtr> focused = accessibility.focusedElement(program->pid());
            element = focused.value.value_or(nullptr);
            return element != nullptr;
        });
        return element;
    }

    QString programText() { return program->text(GetParam().field); }

    std::unique_ptr<TextFieldsProgram> program;
};

INSTANTIATE_TEST_SUITE_P(Toolkits, AccessibleFieldTest, ::testing::ValuesIn(targets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(AccessibleFieldTest, ReadsTextAndSelectionInUtf16Units)
{
    // The emoji is two UTF-16 units but one character: offsets behind it differ by one.
    program->setText(GetParam().field, u"a\U0001F600bcd"_s, 3, 5);
    const AccessibleElementPtr field = focusedField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->value().value, QVariant(u"a\U0001F600bcd"_s));
    EXPECT_EQ(field->selectedRange().value, (TextRange{3, 2}));
    EXPECT_EQ(field->selectedText().value, u"bc"_s);
    EXPECT_EQ(field->isEditable().value, true);
    EXPECT_EQ(field->canSetSelectedText().value, true);
    EXPECT_FALSE(field->role().value.value_or(QString()).isEmpty());
}

TEST_P(AccessibleFieldTest, SelectedTextIsReplacedAndTheCaretGoesBehindIt)
{
    program->setText(GetParam().field, u"hello world"_s, 6, 11);
    const AccessibleElementPtr field = focusedField();
    ASSERT_TRUE(field);
    ASSERT_EQ(field->setSelectedText(u"there \U0001F3A4"_s), AccessibilityError::Success);
    ASSERT_TRUE(waitUntil([&] { return programText() == u"hello there \U0001F3A4"_s; })) << programText().toStdString();
    EXPECT_EQ(field->value().value, QVariant(u"hello there \U0001F3A4"_s));
    const QJsonObject state = program->read();
    EXPECT_EQ(state.value("selectionStart").toInt(), 14);
    EXPECT_EQ(state.value("selectionEnd").toInt(), 14);
}

TEST_P(AccessibleFieldTest, ValueAndCaretCanBeWritten)
{
    program->setText(GetParam().field, u"abc"_s, 3, 3);
    const AccessibleElementPtr field = focusedField();
    ASSERT_TRUE(field);
    ASSERT_EQ(field->setValue(u"\U0001F600xyz"_s), AccessibilityError::Success);
    ASSERT_TRUE(waitUntil([&] { return programText() == u"\U0001F600xyz"_s; })) << programText().toStdString();
    EXPECT_EQ(field->setSelectedRange({3, 0}), AccessibilityError::Success);
    ASSERT_TRUE(waitUntil([&] { return program->read().value("selectionStart").toInt() == 3; }));
    EXPECT_EQ(field->selectedRange().value, (TextRange{3, 0}));
}

TEST_P(AccessibleFieldTest, InsertionPointLiesInsideTheField)
{
    program->setText(GetParam().field, u"some text"_s, 4, 4);
    const AccessibleElementPtr field = focusedField();
    ASSERT_TRUE(field);
    const std::optional<QPoint> position = field->position().value;
    const std::optional<QSize> size = field->size().value;
    ASSERT_TRUE(position && size);
    const QRect frame(*position, *size);
    for (const qsizetype caret : {qsizetype(4), qsizetype(9)}) {
        program->setText(GetParam().field, u"some text"_s, caret, caret);
        const std::optional<QRect> bounds = field->insertionPointBounds().value;
        ASSERT_TRUE(bounds) << "caret at " << caret;
        EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(*bounds)) << "caret at " << caret;
    }
}

TEST_P(AccessibleFieldTest, FocusedApplicationIsTheActiveProgram)
{
    ASSERT_TRUE(waitUntil([&] { return accessibility.focusedApplication().value == program->pid(); }));
}

TEST_P(AccessibleFieldTest, ElementOfAProgramThatEndedAnswersWithAnError)
{
    program->setText(GetParam().field, u"abc"_s, 3, 3);
    const AccessibleElementPtr field = focusedField();
    ASSERT_TRUE(field);
    program->kill();
    EXPECT_EQ(field->value().error, AccessibilityError::InvalidElement);
    EXPECT_NE(field->setSelectedText(u"x"_s), AccessibilityError::Success);
    EXPECT_FALSE(field->insertionPointBounds().succeeded());
    EXPECT_FALSE(accessibility.focusedElement(program->pid()).succeeded());
}

// The GUI thread dispatches GLib's default main context all the time. Requests made on another
// thread meanwhile must get their own replies, not wait out their time-out while the GUI
// thread takes them.
TEST_P(AccessibleFieldTest, RequestsFromAnotherThreadAreAnsweredWhileGLibsDefaultContextIsDispatched)
{
    program->setText(GetParam().field, u"dispatch"_s, 8, 8);
    ASSERT_TRUE(focusedField());

    std::atomic<bool> asking = true;
    std::unique_ptr<QThread> dispatcher(QThread::create([&] {
        while (asking)
            g_main_context_iteration(g_main_context_default(), FALSE);
    }));
    dispatcher->start();

    constexpr int requests = 30;
    constexpr qint64 stallMs = 1000;
    int failed = 0;
    int stalled = 0;
    std::unique_ptr<QThread> asker(QThread::create([&] {
        for (int request = 0; request < requests; ++request) {
            QElapsedTimer clock;
            clock.start();
            const AccessibilityResult<AccessibleElementPtr> focused = accessibility.focusedElement(program->pid());
            const bool answered = focused.succeeded() && focused.value && *focused.value
                                  && (*focused.value)->value().value == QVariant(u"dispatch"_s);
            failed += answered ? 0 : 1;
            stalled += clock.elapsed() >= stallMs ? 1 : 0;
        }
    }));
    asker->start();
    waitUntil([&] { return asker->isFinished(); }, 120000);
    asking = false;
    dispatcher->wait();
    ASSERT_TRUE(asker->wait(1000));
    EXPECT_EQ(failed, 0);
    // A reply taken by the dispatching thread holds a request up for its whole time-out; one
    // slow moment of a loaded machine is not that.
    EXPECT_LE(stalled, 1) << stalled << " of " << requests << " requests waited " << stallMs << " ms or more";
}

TEST_F(DesktopFixture, ProgramWithoutAccessibilityIsNotOnTheBus)
{
    auto program = startProgram({Toolkit::Gtk, u"No accessibility"_s, false});
    EXPECT_EQ(accessibility.focusedElement(program->pid()).error, AccessibilityError::NotImplemented);
    EXPECT_EQ(accessibility.focusedApplication().error, AccessibilityError::NotImplemented);
}

TEST_F(DesktopFixture, AccessibilityIsTrustedOnceSwitchedOn)
{
    EXPECT_TRUE(accessibility.isTrusted());
    EXPECT_TRUE(log.contains("Accessibility turned on for this desktop session (org.a11y.Status IsEnabled, "
                             "the toolkit-accessibility setting)"));
}

} // namespace
} // namespace parlance::testing
