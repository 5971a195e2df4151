#include "InsertionFixture.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace parlance::testing {
namespace {

using Kind = FakeKeyboard::Event::Kind;

class TextInserterTest : public InsertionFixture {
protected:
    TextInserterTest() { tracker.setPreviousApp(editor); }

    // Keeps the event loop running until `condition` holds or 30 s have passed.
    static bool waitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer patience;
        patience.start();
        while (!condition() && patience.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    }
};

// ---- Writing through the accessibility interface

struct SpliceCase {
    const char* name;
    QString value;
    TextRange selection;
    QString text;
    QString expectedValue;
    qsizetype expectedCaret;
};

void PrintTo(const SpliceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpliceTest : public TextInserterTest, public ::testing::WithParamInterface<SpliceCase> {};

TEST_P(SpliceTest, SplicesInUtf16UnitsAndPutsTheCaretBehindTheText)
{
    const SpliceCase& c = GetParam();
    auto field = focusField(editor, c.value, c.selection);
    ASSERT_TRUE(inserter.insertViaAccessibility(c.text));
    EXPECT_EQ(field->text(), c.expectedValue);
    EXPECT_EQ(field->rangeWrites, (QList<TextRange>{TextRange{c.expectedCaret, 0}}));
    EXPECT_TRUE(field->selectedTextWrites.isEmpty());
    EXPECT_TRUE(log.contains("AXSelectedTextRange set result: 0"));
}

const SpliceCase spliceCases[] = {
    {"CaretAtTheEnd", "abc", {3, 0}, "de", "abcde", 5},
    {"SelectionInTheMiddleIsReplaced", "hello world", {6, 5}, "there", "hello there", 11},
    {"SelectionBeyondTheEndAppends", "abc", {10, 4}, "de", "abcde", 5},
    {"LengthBeyondTheEndIsClamped", "abc", {1, 10}, "de", "ade", 3},
    {"NegativeLocationStartsAtZero", "abc", {-2, 1}, "de", "debc", 2},
    {"EmptyField", "", {0, 0}, "hi", "hi", 2},
    {"CharactersOutsideTheBasicPlaneCountTwice", u"a\U0001F600b"_s, {3, 0}, u"\U0001F3A4"_s,
     u"a\U0001F600\U0001F3A4b"_s, 5},
};
INSTANTIATE_TEST_SUITE_P(Splice, SpliceTest, ::testing::ValuesIn(spliceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, SettableSelectionIsReplacedInsteadOfSplicingTheValue)
{
    auto field = focusField(editor, "hello world", {6, 5});
    field->selectedTextSettable = {true, {}};
    ASSERT_TRUE(inserter.insertViaAccessibility("there"));
    EXPECT_EQ(field->selectedTextWrites, QStringList{"there"});
    EXPECT_TRUE(field->valueWrites.isEmpty());
    EXPECT_EQ(field->text(), "hello there");
    EXPECT_TRUE(log.contains("AX write confirmed by reading the field back"));
}

TEST_F(TextInserterTest, FailedSelectionWriteFallsBackToTheSplice)
{
    auto field = focusField(editor, "abc", {3, 0});
    field->selectedTextSettable = {true, {}};
    field->selectedTextSetError = AccessibilityError::Failure;
    ASSERT_TRUE(inserter.insertViaAccessibility("d"));
    EXPECT_TRUE(log.contains("AXSelectedText set failed: 1"));
    EXPECT_EQ(field->valueWrites, QStringList{"abcd"});
}

struct RefusalCase {
    const char* name;
    std::function<void(FakeAccessibleElement&)> breakField;
    const char* expectedLog;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccessibilityRefusalTest : public TextInserterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AccessibilityRefusalTest, FailsWithItsLogLine)
{
    auto field = focusField(editor, "abc", {3, 0});
    GetParam().breakField(*field);
    EXPECT_FALSE(inserter.insertViaAccessibility("d"));
    EXPECT_TRUE(log.contains(GetParam().expectedLog)) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(field->rangeWrites.isEmpty()) << "the caret moves only after a written value";
}

const RefusalCase refusalCases[] = {
    {"NotEditable", [](FakeAccessibleElement& f) { f.editable = {false, {}}; }, "Focused element is not editable"},
    {"ValueUnreadable",
     [](FakeAccessibleElement& f) { f.valueResult = AccessibilityResult<QVariant>::failure(AccessibilityError::AttributeUnsupported); },
     "AXValue read failed: 4"},
    {"ValueIsANumber", [](FakeAccessibleElement& f) { f.valueResult = {QVariant(42.0), {}}; }, "AXValue is not a string"},
    {"ValueMissing", [](FakeAccessibleElement& f) { f.valueResult = {std::nullopt, {}}; }, "AXValue is not a string"},
    {"RangeUnreadable",
     [](FakeAccessibleElement& f) { f.range = AccessibilityResult<TextRange>::failure(AccessibilityError::InvalidElement); },
     "AXSelectedTextRange unavailable: 3"},
    {"RangeMissing", [](FakeAccessibleElement& f) { f.range = {std::nullopt, {}}; }, "AXSelectedTextRange unavailable: 0"},
    {"ValueNotWritable", [](FakeAccessibleElement& f) { f.valueSetError = AccessibilityError::Failure; }, "AXValue set failed: 1"},
};
INSTANTIATE_TEST_SUITE_P(Refusal, AccessibilityRefusalTest, ::testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Writes that answer success: the field read back decides

struct UnchangedFieldCase {
    const char* name;
    bool settable; // the selection can be written, else the whole content is
};

void PrintTo(const UnchangedFieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnchangedFieldTest : public TextInserterTest, public ::testing::WithParamInterface<UnchangedFieldCase> {};

TEST_P(UnchangedFieldTest, IsPastedIntoAfterOneWrite)
{
    auto field = focusField(editor, "Dear ", {5, 0});
    field->selectedTextSettable = {GetParam().settable, {}};
    field->writesChangeNothing = true;
    EXPECT_EQ(inserter.insertText("team", editor), InsertionOutcome::keyboard());
    EXPECT_EQ(field->selectedTextWrites.size() + field->valueWrites.size(), 1) << "one write at most";
    EXPECT_FALSE(keyboard.eventsOf(Kind::PressPasteChord).isEmpty());
    EXPECT_TRUE(log.contains("AX write reported success but the field did not change — not inserted"));
    EXPECT_FALSE(log.contains("Accessibility insert succeeded"));
}

const UnchangedFieldCase unchangedFieldCases[] = {
    {"SelectionWrite", true},
    {"WholeContentWrite", false},
};
INSTANTIATE_TEST_SUITE_P(ReadBack, UnchangedFieldTest, ::testing::ValuesIn(unchangedFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, WriteThatLandsLateIsConfirmedByALaterRead)
{
    auto field = focusField(editor, "Dear ", {5, 0});
    field->selectedTextSettable = {true, {}};
    field->writesChangeNothing = true;
    // The field shows the text only after the chain has paused once, as after a slow repaint.
    duringPause = [field] { field->valueResult.value = QStringLiteral("Dear team"); };
    EXPECT_EQ(inserter.insertText("team", editor), InsertionOutcome::accessibility());
    EXPECT_TRUE(keyboard.events.isEmpty());
}

TEST_F(TextInserterTest, UnreadableEditableStateAndRefusedCaretStillInsert)
{
    auto field = focusField(editor, "abc", {3, 0});
    field->editable = AccessibilityResult<bool>::failure(AccessibilityError::AttributeUnsupported);
    field->rangeSetError = AccessibilityError::Failure;
    EXPECT_TRUE(inserter.insertViaAccessibility("d"));
    EXPECT_EQ(field->text(), "abcd");
    EXPECT_TRUE(log.contains("AXSelectedTextRange set result: 1"));
}

TEST_F(TextInserterTest, WithoutTrustNoElementIsFetchedAndTheAlertComesOnce)
{
    focusField(editor, "abc", {3, 0});
    accessibility.trusted = false;
    EXPECT_FALSE(inserter.insertViaAccessibility("d"));
    EXPECT_FALSE(inserter.insertViaAccessibility("d"));
    runQueuedWork();
    EXPECT_TRUE(accessibility.focusRequests.isEmpty());
    EXPECT_TRUE(log.contains("Accessibility trusted for insert: false"));
    EXPECT_TRUE(log.contains("Accessibility permission missing for insert"));
    EXPECT_TRUE(log.contains("No focused element available for AX insert"));
    ASSERT_EQ(alertsShown.shown.size(), 1);
    EXPECT_EQ(alertsShown.shown.first().title, "Accessibility Permission Required");
}

TEST_F(TextInserterTest, FocusFallsBackToTheSystemWideApplication)
{
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::InvalidElement));
    auto field = focusField(browser, "", {0, 0});
    accessibility.focusedApp = {browser.pid, {}};
    EXPECT_EQ(inserter.focusedElementForInsertion(), field);
    EXPECT_TRUE(log.contains("Focused element fetch from previous app failed: 3"));
}

TEST_F(TextInserterTest, FocusUsesTheLastActivatedApplicationWithoutPreviousOne)
{
    tracker.setPreviousApp(std::nullopt);
    tracker.startTargetTracking();
    desktop.bringToFront(browser);
    runQueuedWork();
    auto field = focusField(browser, "", {0, 0});
    EXPECT_EQ(inserter.focusedElementForInsertion(), field);
    EXPECT_EQ(accessibility.focusRequests, QList<qint64>{browser.pid});
}

TEST_F(TextInserterTest, FocusFailuresOfTheSystemWideRouteAreLogged)
{
    EXPECT_EQ(inserter.focusedElementForInsertion(), nullptr);
    EXPECT_TRUE(log.contains("Could not get focused application: 6"));

    accessibility.focusedApp = {browser.pid, {}};
    EXPECT_EQ(inserter.focusedElementForInsertion(), nullptr);
    EXPECT_TRUE(log.contains("Could not get focused element from system-wide app: 6"));
}

// ---- The chain

TEST_F(TextInserterTest, AccessibilityInsertEndsTheChain)
{
    auto field = focusField(editor, "", {0, 0});
    EXPECT_EQ(inserter.insertText("hello", editor), InsertionOutcome::accessibility());
    EXPECT_EQ(field->text(), "hello");
    EXPECT_EQ(clipboard.text(), "hello");
    EXPECT_TRUE(keyboard.events.isEmpty());
    EXPECT_TRUE(log.contains("Front app is now: Kate"));
    EXPECT_TRUE(log.contains("Accessibility insert succeeded"));
}

TEST_F(TextInserterTest, TargetThatFailsTheProbeIsReplacedByTheFrontCandidate)
{
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::InvalidElement));
    desktop.windows = QList<WindowInfo>{{browser.pid, 0}};
    auto field = focusField(browser, "x", {1, 0});
    EXPECT_EQ(inserter.insertText("y", editor), InsertionOutcome::accessibility());
    EXPECT_EQ(field->text(), "xy");
    EXPECT_EQ(tracker.previousApp(), browser);
    EXPECT_EQ(desktop.activations, QList<AppRef>{browser});
    EXPECT_TRUE(log.contains("Accessibility insert failed — checking if target app is valid before keyboard fallback"));
    EXPECT_TRUE(log.contains("WARNING: Switching paste target: Kate → Firefox — original target failed AX probe"));
    EXPECT_TRUE(log.contains("AX insert succeeded with resolved target Firefox"));
}

TEST_F(TextInserterTest, RefusedActivationOfTheResolvedTargetGoesOnWithTheKeyboard)
{
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::InvalidElement));
    desktop.windows = QList<WindowInfo>{{browser.pid, 0}};
    desktop.activationSucceeds = false;
    EXPECT_EQ(inserter.insertText("y", editor), InsertionOutcome::keyboard());
    EXPECT_EQ(tracker.previousApp(), browser);
    EXPECT_TRUE(log.contains("ERROR: Failed to activate resolved target Firefox, continuing with keyboard fallback"));
    EXPECT_TRUE(log.contains("Using keyboard insertion fallback for: Firefox"));
    EXPECT_TRUE(log.contains("WARNING: Failed to activate Firefox for Ctrl+V paste"));
    EXPECT_TRUE(log.contains("Ctrl+V fallback posted"));
}

TEST_F(TextInserterTest, WithoutTargetTheFocusOfTheMomentIsUsed)
{
    tracker.setPreviousApp(std::nullopt);
    desktop.frontmost.reset();
    EXPECT_EQ(inserter.insertText("y", std::nullopt), InsertionOutcome::keyboard());
    EXPECT_TRUE(log.contains("Front app is now: nil"));
    EXPECT_TRUE(log.contains("Using keyboard insertion fallback for: nil"));
    EXPECT_TRUE(desktop.activations.isEmpty());
}

TEST_F(TextInserterTest, TypingFollowsWhenNoPasteCanBeMade)
{
    keyboard.failingTaps = {0, 1, 2};
    keyboard.sendingPossible = false;
    EXPECT_EQ(inserter.insertText("ok", editor), InsertionOutcome::keyboard());
    EXPECT_EQ(keyboard.typedCharacters(), (QStringList{"o", "k"}));
    EXPECT_TRUE(log.contains("Direct typing fallback posted"));
}

TEST_F(TextInserterTest, TerminalsWithoutAClipboardPasteKeyAreTypedInto)
{
    const AppRef xterm{104, QStringLiteral("debian-xterm"), QStringLiteral("XTerm")};
    desktop.running.append(xterm);
    desktop.frontmost = xterm;
    EXPECT_EQ(inserter.insertText("ls", xterm), InsertionOutcome::keyboard());
    for (const FakeKeyboard::Event& event : keyboard.events)
        EXPECT_TRUE(event.kind == Kind::TypeCharacter || event.kind == Kind::FinishTyping)
            << "a paste chord would land nothing in xterm";
    EXPECT_EQ(keyboard.typedCharacters(), (QStringList{"l", "s"}));
    EXPECT_TRUE(log.contains("XTerm has no key that pastes the clipboard — typing instead"));
    EXPECT_EQ(clipboard.text(), "ls");
}

TEST_F(TextInserterTest, TextWithACharacterTheKeyboardCannotTypeIsNotTypedAtAll)
{
    // A layout-bound route: a part of the text typed would be worse than none.
    keyboard.failingTaps = {0, 1, 2};
    keyboard.sendingPossible = false;
    keyboard.typable = false;
    EXPECT_EQ(inserter.insertText("Café", editor), InsertionOutcome::clipboard("keyboard_fallback_failed"));
    EXPECT_TRUE(keyboard.typedCharacters().isEmpty());
    EXPECT_EQ(clipboard.text(), "Café");
    runQueuedWork();
    ASSERT_EQ(alertsShown.shown.size(), 1);
    EXPECT_EQ(alertsShown.shown.first().title, "Text copied to clipboard");
}

struct ClipboardCase {
    const char* name;
    bool terminalTarget;
    const char* expectedReason;
};

void PrintTo(const ClipboardCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClipboardOutcomeTest : public TextInserterTest, public ::testing::WithParamInterface<ClipboardCase> {};

TEST_P(ClipboardOutcomeTest, EveryWayFailedLeavesTheTextOnTheClipboard)
{
    const AppRef target = GetParam().terminalTarget ? terminal : editor;
    keyboard.failingTaps = {0, 1, 2};
    keyboard.sendingPossible = false;
    keyboard.typingFails = true;
    EXPECT_EQ(inserter.insertText("lost?", target), InsertionOutcome::clipboard(GetParam().expectedReason));
    EXPECT_EQ(clipboard.text(), "lost?");
    EXPECT_TRUE(log.contains("All insertion methods failed — text is on clipboard"));
    runQueuedWork();
    ASSERT_EQ(alertsShown.shown.size(), 1);
    EXPECT_EQ(alertsShown.shown.first().title, "Text copied to clipboard");
}

const ClipboardCase clipboardCases[] = {
    {"Terminal", true, "terminal_secure_input_or_blocked"},
    {"OtherApplication", false, "keyboard_fallback_failed"},
};
INSTANTIATE_TEST_SUITE_P(Outcome, ClipboardOutcomeTest, ::testing::ValuesIn(clipboardCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, SecureInputInATerminalWarnsOncePerApplication)
{
    keyboard.secureInput = true;
    inserter.insertText("a", terminal);
    inserter.insertText("b", terminal);
    inserter.insertText("c", editor);
    runQueuedWork();
    // The paste chord is still posted, so no clipboard notice follows.
    ASSERT_EQ(alertsShown.shown.size(), 1);
    EXPECT_EQ(alertsShown.shown.at(0).title, "Secure Keyboard Entry is blocking auto‑paste");
    EXPECT_EQ(alertsShown.shown.at(0).style, Alert::Style::Warning);
    EXPECT_TRUE(log.contains("Secure Keyboard Entry is enabled for Terminal. Auto-paste may be blocked."));
}

// ---- Paste chord

TEST_F(TextInserterTest, PasteChordIsHeldAndFollowedByPauses)
{
    clipboard.setText(QString(60, QChar('x')));
    ASSERT_TRUE(inserter.pasteViaKeyboardEvent(editor));
    ASSERT_EQ(keyboard.events.size(), 2);
    EXPECT_EQ(keyboard.events.at(0).kind, Kind::PressPasteChord);
    EXPECT_EQ(keyboard.events.at(1).kind, Kind::ReleasePasteChord);
    EXPECT_FALSE(keyboard.events.at(0).terminalLike);
    EXPECT_EQ(pauses, (QList<std::chrono::microseconds>{25ms, 120ms}));
    EXPECT_TRUE(log.contains("pasteViaKeyboardEvent() called"));
    EXPECT_TRUE(log.contains("Clipboard content preview: '" + QString(50, QChar('x')) + "...'"));
    EXPECT_TRUE(log.contains("Accessibility trusted: true"));
    EXPECT_TRUE(log.contains("Ctrl+V posted via tap=0, attempt=1"));
}

TEST_F(TextInserterTest, TerminalsGetTheTerminalChord)
{
    desktop.frontmost = terminal;
    ASSERT_TRUE(inserter.pasteViaKeyboardEvent(terminal));
    EXPECT_TRUE(keyboard.events.at(0).terminalLike);
}

struct ActivationWaitCase {
    const char* name;
    AppRef target;
    bool alreadyInFront;
    QList<std::chrono::microseconds> expectedPauses;
};

void PrintTo(const ActivationWaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasteActivationWaitTest : public TextInserterTest, public ::testing::WithParamInterface<ActivationWaitCase> {};

TEST_P(PasteActivationWaitTest, WaitsLongerForSlowApplications)
{
    const ActivationWaitCase& c = GetParam();
    desktop.frontmost = c.alreadyInFront ? c.target : browser;
    ASSERT_TRUE(inserter.pasteViaKeyboardEvent(c.target));
    EXPECT_EQ(pauses, c.expectedPauses);
    EXPECT_EQ(desktop.activations.size(), c.alreadyInFront ? 0 : 1);
}

const ActivationWaitCase activationWaitCases[] = {
    {"Cursor", {201, "com.todesktop.230313mzl4w4u92", "Cursor"}, false, {250ms, 25ms, 120ms}},
    {"VSCodeOnLinux", {202, "code", "Visual Studio Code"}, false, {250ms, 25ms, 120ms}},
    {"UnlistedEditor", {203, "org.kde.kate", "Kate"}, false, {120ms, 25ms, 120ms}},
    {"AlreadyInFront", {203, "org.kde.kate", "Kate"}, true, {25ms, 120ms}},
};
INSTANTIATE_TEST_SUITE_P(Wait, PasteActivationWaitTest, ::testing::ValuesIn(activationWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, PasteTriesTheNextTapWhenEventsCannotBeMade)
{
    keyboard.failingTaps = {0};
    ASSERT_TRUE(inserter.pasteViaKeyboardEvent(editor));
    EXPECT_EQ(keyboard.events.at(0).tap, 1);
    EXPECT_TRUE(log.contains("Failed to create XTest events for tap=0"));
    EXPECT_TRUE(log.contains("Ctrl+V posted via tap=1, attempt=1"));
}

TEST_F(TextInserterTest, ThreeFailedAttemptsGoToTheScriptedPaste)
{
    keyboard.failingTaps = {0, 1, 2};
    ASSERT_TRUE(inserter.pasteViaKeyboardEvent(editor));
    EXPECT_EQ(pauses, (QList<std::chrono::microseconds>{80ms, 80ms, 80ms, 150ms}));
    ASSERT_EQ(keyboard.events.size(), 1);
    EXPECT_EQ(keyboard.events.at(0).kind, Kind::SendPasteChord);
    EXPECT_EQ(log.messages().count("Failed to create XTest events for tap=2"), 3);
    EXPECT_TRUE(log.contains("XSendEvent paste succeeded"));
}

TEST_F(TextInserterTest, PasteFailsWhenTheScriptedPasteFailsToo)
{
    keyboard.failingTaps = {0, 1, 2};
    keyboard.sendError = QStringLiteral("no window of the application has the input focus");
    EXPECT_FALSE(inserter.pasteViaKeyboardEvent(editor));
    EXPECT_TRUE(log.contains("XSendEvent paste failed: no window of the application has the input focus"));
    EXPECT_TRUE(log.contains("Failed to post Ctrl+V after XTest retries and XSendEvent fallback"));
}

TEST_F(TextInserterTest, PasteWithoutAccessibilityStillSendsTheChord)
{
    accessibility.trusted = false;
    EXPECT_TRUE(inserter.pasteViaKeyboardEvent(editor));
    EXPECT_EQ(keyboard.eventsOf(Kind::PressPasteChord).size(), 1);
    EXPECT_TRUE(log.contains("WARNING: Accessibility permission not granted!"));
    runQueuedWork();
    EXPECT_TRUE(alertsShown.shown.isEmpty()) << "synthetic keys need no permission";
}

TEST_F(TextInserterTest, WithoutAccessibilityTheChainPastesIntoTheTarget)
{
    accessibility.trusted = false;
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::APIDisabled));
    desktop.windows = QList<WindowInfo>{{browser.pid, 0}, {editor.pid, 0}};
    EXPECT_EQ(inserter.insertText("x", editor), InsertionOutcome::keyboard());
    EXPECT_TRUE(keyboard.typedCharacters().isEmpty());
    ASSERT_EQ(keyboard.eventsOf(Kind::PressPasteChord).size(), 1);
    EXPECT_FALSE(keyboard.eventsOf(Kind::PressPasteChord).first().terminalLike);
    EXPECT_EQ(tracker.previousApp(), editor);
    EXPECT_TRUE(log.contains("Using keyboard insertion fallback for: Kate"));
    runQueuedWork();
    ASSERT_EQ(alertsShown.shown.size(), 1) << "the accessibility alert of the first strategy only";
    EXPECT_EQ(alertsShown.shown.first().title, "Accessibility Permission Required");
}

TEST_F(TextInserterTest, SecureInputIsLoggedButThePasteIsTried)
{
    keyboard.secureInput = true;
    EXPECT_TRUE(inserter.pasteViaKeyboardEvent(editor));
    EXPECT_TRUE(log.contains("Secure Keyboard Entry detected — will attempt paste anyway, then XSendEvent fallback"));
}

// ---- Scripted paste

struct IdentifierCase {
    const char* name;
    QString identifier;
    bool allowed;
};

void PrintTo(const IdentifierCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScriptedPasteIdentifierTest : public TextInserterTest, public ::testing::WithParamInterface<IdentifierCase> {};

TEST_P(ScriptedPasteIdentifierTest, OnlyPlainIdentifiersAreUsed)
{
    const IdentifierCase& c = GetParam();
    const AppRef target{301, c.identifier, "Target"};
    EXPECT_EQ(inserter.pasteViaScriptedKeystroke(target), c.allowed);
    EXPECT_TRUE(log.contains("Attempting XSendEvent paste fallback"));
    if (c.allowed) {
        EXPECT_EQ(desktop.activations, QList<AppRef>{target});
        EXPECT_EQ(keyboard.events.at(0).pid, target.pid);
    } else {
        EXPECT_TRUE(keyboard.events.isEmpty());
        EXPECT_TRUE(desktop.activations.isEmpty());
        EXPECT_TRUE(log.messages().join('\n').contains("Bundle ID '" + c.identifier
                                                        + "' contains unexpected characters — skipping XSendEvent"));
    }
}

const IdentifierCase identifierCases[] = {
    {"DesktopFileId", "org.kde.kate", true},
    {"WindowClass", "Google-chrome_beta", true},
    {"Space", "my app", false},
    {"Quote", "evil\"; rm -rf ~", false},
    {"Newline", "app\nother", false},
    {"TrailingNewline", "app\n", false},
};
INSTANTIATE_TEST_SUITE_P(Identifier, ScriptedPasteIdentifierTest, ::testing::ValuesIn(identifierCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, ScriptedPasteWithoutIdentifierGoesToTheFocusedWindow)
{
    EXPECT_TRUE(inserter.pasteViaScriptedKeystroke(AppRef{302, QString(), "Nameless"}));
    EXPECT_TRUE(desktop.activations.isEmpty());
    EXPECT_TRUE(pauses.isEmpty());
    EXPECT_EQ(keyboard.events.at(0).pid, 0);
}

TEST_F(TextInserterTest, ScriptedPasteThatCannotBeMadeFails)
{
    keyboard.sendingPossible = false;
    EXPECT_FALSE(inserter.pasteViaScriptedKeystroke(editor));
    EXPECT_TRUE(log.contains("Failed to create XSendEvent"));
    EXPECT_TRUE(desktop.activations.isEmpty());
}

// ---- Typing

TEST_F(TextInserterTest, TypesEachCharacterAsItsUtf16Units)
{
    ASSERT_TRUE(inserter.typeTextDirectly(u"a\U0001F600é"_s, editor));
    const QStringList typed = keyboard.typedCharacters();
    ASSERT_EQ(typed, (QStringList{"a", u"\U0001F600"_s, u"é"_s}));
    EXPECT_EQ(typed.at(1).size(), 2);
    EXPECT_EQ(keyboard.events.last().kind, Kind::FinishTyping);
    EXPECT_EQ(pauses, QList<std::chrono::microseconds>(3, 2500us));
}

TEST_F(TextInserterTest, EmptyTextTypesNothing)
{
    EXPECT_TRUE(inserter.typeTextDirectly(QString(), editor));
    EXPECT_TRUE(keyboard.events.isEmpty());
}

TEST_F(TextInserterTest, TypingActivatesATargetThatIsNotInFront)
{
    desktop.activationSucceeds = false;
    ASSERT_TRUE(inserter.typeTextDirectly("a", browser));
    EXPECT_EQ(pauses.first(), 120ms);
    EXPECT_TRUE(log.contains("WARNING: Failed to activate Firefox for direct typing"));
}

TEST_F(TextInserterTest, FailedTypingStillGivesTheKeysBack)
{
    keyboard.typingFails = true;
    EXPECT_FALSE(inserter.typeTextDirectly("ab", editor));
    EXPECT_EQ(keyboard.events.last().kind, Kind::FinishTyping);
}

struct TerminalCase {
    const char* name;
    AppRef app;
    bool secureInput;
    bool terminalLike;
};

void PrintTo(const TerminalCase& c, std::ostream* os)
{
    *os << c.name;
}

class TerminalDetectionTest : public TextInserterTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalDetectionTest, RecognisesTerminalsAndRefusesToTypeIntoThemUnderSecureInput)
{
    const TerminalCase& c = GetParam();
    keyboard.secureInput = c.secureInput;
    EXPECT_EQ(inserter.isTerminalLike(c.app), c.terminalLike);
    desktop.frontmost = c.app;
    const bool refused = c.secureInput && c.terminalLike;
    EXPECT_EQ(inserter.typeTextDirectly("x", c.app), !refused);
    EXPECT_EQ(log.contains("Secure Keyboard Entry active for terminal — XTest typing will likely be dropped by OS, "
                           "returning false"),
              refused);
}

const TerminalCase terminalCases[] = {
    {"MacTerminalById", {1, "com.apple.Terminal", "Terminal"}, false, true},
    {"GnomeTerminal", {1, "org.gnome.Terminal", "Terminal"}, false, true},
    {"Konsole", {1, "org.kde.konsole", "Konsole"}, false, true},
    {"XtermByDesktopFile", {1, "debian-xterm", "XTerm"}, false, true},
    {"KittyByName", {1, "", "kitty"}, false, true},
    {"AlacrittyByWindowClass", {1, "Alacritty", "Alacritty"}, false, true},
    {"Foot", {1, "foot", "Foot"}, false, true},
    {"TilixUnderSecureInput", {1, "com.gexperts.Tilix", "Tilix"}, true, true},
    {"VSCodeWithoutSecureInput", {1, "code", "Visual Studio Code"}, false, false},
    {"VSCodeUnderSecureInput", {1, "code", "Visual Studio Code"}, true, true},
    {"MacCursorUnderSecureInput", {1, "com.todesktop.230313mzl4w4u92", "Cursor"}, true, true},
    {"EditorUnderSecureInput", {1, "org.kde.kate", "Kate"}, true, false},
    {"NamelessApplication", {1, "", ""}, true, false},
};
INSTANTIATE_TEST_SUITE_P(Terminal, TerminalDetectionTest, ::testing::ValuesIn(terminalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Activation before insertion

TEST_F(TextInserterTest, TargetInFrontIsConfirmedWithoutWaiting)
{
    auto field = focusField(editor, "", {0, 0});
    std::optional<InsertionOutcome> outcome;
    std::optional<AppRef> reportedApp;
    inserter.activateAndInsert("hi", editor, [&](const InsertionOutcome& o, const std::optional<AppRef>& app) {
        outcome = o;
        reportedApp = app;
    });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, InsertionOutcome::accessibility());
    EXPECT_EQ(reportedApp, editor);
    EXPECT_EQ(field->text(), "hi");
    EXPECT_TRUE(log.contains("Activating Kate now..."));
    EXPECT_TRUE(log.contains("Activation success: true"));
    EXPECT_TRUE(log.contains("Frontmost app confirmed: Kate"));
}

TEST_F(TextInserterTest, TargetThatNeverComesForwardIsCheckedTwelveTimesThenUsedAnyway)
{
    desktop.activationBringsToFront = false;
    desktop.frontmost = browser;
    focusField(editor, "", {0, 0});
    std::optional<InsertionOutcome> outcome;
    inserter.activateAndInsert("hi", editor, [&](const InsertionOutcome& o, const std::optional<AppRef>&) { outcome = o; });
    EXPECT_FALSE(outcome) << "the checks run later, on the event loop";
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, InsertionOutcome::accessibility());
    // The first look right after the request, then twelve re-checks; the chain itself asks no more.
    EXPECT_EQ(desktop.frontmostQueries, 13);
    EXPECT_TRUE(log.contains("Frontmost app not confirmed, continuing anyway"));
    EXPECT_FALSE(log.messages().join('\n').contains("Frontmost app confirmed"));
}

TEST_F(TextInserterTest, TargetThatComesForwardLaterIsConfirmed)
{
    desktop.activationBringsToFront = false;
    desktop.frontmost = browser;
    focusField(editor, "", {0, 0});
    bool done = false;
    inserter.activateAndInsert("hi", editor, [&](const InsertionOutcome&, const std::optional<AppRef>&) { done = true; });
    desktop.frontmost = editor;
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(desktop.frontmostQueries, 2);
    EXPECT_TRUE(log.contains("Frontmost app confirmed: Kate"));
}

TEST_F(TextInserterTest, TheWindowInFrontAtTheTriggerIsTheOneConfirmed)
{
    const AppRef dialog{editor.pid, editor.bundleIdentifier, editor.localizedName, 0x500002};
    desktop.frontmost = AppRef{editor.pid, editor.bundleIdentifier, editor.localizedName, 0x500001};
    desktop.activationBringsToFront = false;
    focusField(editor, "", {0, 0});
    bool done = false;
    inserter.activateAndInsert("hi", dialog, [&](const InsertionOutcome&, const std::optional<AppRef>&) { done = true; });
    EXPECT_FALSE(log.contains("Frontmost app confirmed: Kate")) << "another window of the same program is in front";
    desktop.frontmost = dialog;
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(log.contains("Frontmost app confirmed: Kate"));
    ASSERT_FALSE(desktop.activations.isEmpty());
    EXPECT_EQ(desktop.activations.first().window, dialog.window);
}

TEST_F(TextInserterTest, BackgroundInsertionRunsOnTheInsertionThreadAndAnswersOnThisOne)
{
    auto field = focusField(editor, "", {0, 0});
    field->editable = {false, {}};
    std::optional<InsertionOutcome> outcome;
    QThread* answerThread = nullptr;
    std::optional<AppRef> reported = editor;
    inserter.insertTextInBackground("hi", std::nullopt, [&](const InsertionOutcome& o, const std::optional<AppRef>& app) {
        outcome = o;
        reported = app;
        answerThread = QThread::currentThread();
    });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, InsertionOutcome::keyboard());
    EXPECT_EQ(reported, std::nullopt);
    EXPECT_EQ(answerThread, QThread::currentThread());
    EXPECT_TRUE(log.contains("Front app is now: Kate"));
    EXPECT_FALSE(keyboard.eventsOf(Kind::PressPasteChord).isEmpty());
    ASSERT_FALSE(pauseThreads.isEmpty());
    for (QThread* thread : pauseThreads)
        EXPECT_NE(thread, QThread::currentThread()) << "the chain waits on the insertion thread";
}

// ---- Writes that time out

struct LateWriteCase {
    const char* name;
    bool settable;          // the selection can be written, else the value is spliced
    bool applied;           // the write arrived although its request timed out
    bool fieldAnswers;      // the field can be read back afterwards
    InsertionOutcome expected;
    bool keysSent;
    const char* logLine;
    qsizetype wholeContentWrites = 0;
};

void PrintTo(const LateWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class LateWriteTest : public TextInserterTest, public ::testing::WithParamInterface<LateWriteCase> {};

TEST_P(LateWriteTest, IsNeverFollowedByASecondCopy)
{
    const LateWriteCase& c = GetParam();
    auto field = focusField(editor, "Dear ", {5, 0});
    field->selectedTextSettable = {c.settable, {}};
    (c.settable ? field->selectedTextSetError : field->valueSetError) = AccessibilityError::CannotComplete;
    field->appliesDespiteError = c.applied;
    if (c.settable)
        field->valueSetError = AccessibilityError::CannotComplete; // the splice times out too
    field->silentAfterWrite = !c.fieldAnswers;
    EXPECT_EQ(inserter.insertText("team", editor), c.expected);
    EXPECT_EQ(!keyboard.events.isEmpty(), c.keysSent);
    EXPECT_EQ(field->valueWrites.size(), c.wholeContentWrites) << "one write at most";
    if (c.applied && c.fieldAnswers)
        EXPECT_EQ(field->text(), "Dear team");
    EXPECT_TRUE(log.contains(c.logLine)) << log.messages().join('\n').toStdString();
    runQueuedWork();
    EXPECT_EQ(alertsShown.shown.size(), c.expected.kind == InsertionOutcome::Kind::Clipboard ? 1 : 0);
}

const LateWriteCase lateWriteCases[] = {
    {"SelectionWriteArrivedLate", true, true, true, InsertionOutcome::accessibility(), false,
     "AX write timed out but the text arrived — counted as inserted"},
    {"SpliceArrivedLate", false, true, true, InsertionOutcome::accessibility(), false,
     "AX write timed out but the text arrived — counted as inserted", 1},
    {"SpliceThatNeverArrivedFallsThroughToTheKeys", false, false, true, InsertionOutcome::keyboard(), true,
     "AX write reported no answer but the field did not change — not inserted", 1},
    {"SelectionWriteThatNeverArrivedIsNotFollowedByTheWholeContentWrite", true, false, true,
     InsertionOutcome::keyboard(), true, "AX write reported no answer but the field did not change — not inserted"},
    {"SilentFieldLeavesTheTextOnTheClipboard", true, false, false,
     InsertionOutcome::clipboard(QStringLiteral("target_not_responding")), false,
     "Target did not answer the AX insert — text stays on the clipboard"},
};
INSTANTIATE_TEST_SUITE_P(Timeout, LateWriteTest, ::testing::ValuesIn(lateWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, BusyTargetIsNotReplacedByTheSystemWideFocus)
{
    accessibility.applications.insert(editor.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::CannotComplete));
    focusField(browser, "", {0, 0});
    accessibility.focusedApp = {browser.pid, {}};
    desktop.windows = QList<WindowInfo>{{browser.pid, 0}, {editor.pid, 0}};
    EXPECT_EQ(inserter.insertText("x", editor), InsertionOutcome::keyboard());
    EXPECT_EQ(accessibility.focusRequests, QList<qint64>{editor.pid}) << "the failed search is not repeated";
    EXPECT_TRUE(desktop.activations.isEmpty());
    EXPECT_EQ(tracker.previousApp(), editor);
}

// A terminal on a Wayland desktop, in front and off the accessibility bus, while the bus's focus
// stays in the field of the application left before it and X11 lists only XWayland windows.
TEST_F(TextInserterTest, AWaylandClientInFrontOffTheBusIsPastedIntoAndNothingIsWrittenBehindIt)
{
    AppRef foot{301, QStringLiteral("foot"), QStringLiteral("foot")};
    foot.waylandNative = true;
    desktop.running.append(foot);
    desktop.frontmost = foot;
    tracker.setPreviousApp(foot);
    accessibility.applications.insert(foot.pid, AccessibilityResult<AccessibleElementPtr>::failure(AccessibilityError::NotImplemented));
    auto left = focusField(editor, "", {0, 0});
    accessibility.focusedApp = {editor.pid, {}};
    desktop.windows = QList<WindowInfo>{{browser.pid, 0}};

    EXPECT_EQ(inserter.insertText("hello", foot), InsertionOutcome::keyboard());
    EXPECT_EQ(left->text(), "") << "the field behind the terminal got nothing";
    EXPECT_FALSE(log.contains("Accessibility insert succeeded"));
    EXPECT_TRUE(log.contains("The accessibility bus's focus is in pid 101, not in the Wayland client in front — no AX write"));
    EXPECT_TRUE(log.contains("Target 'foot' is a Wayland client without an accessibility interface, still in front — "
                             "keeping it"));
    EXPECT_EQ(tracker.previousApp(), foot);
    EXPECT_TRUE(desktop.activations.isEmpty()) << "no XWayland window was made the target";
    ASSERT_EQ(keyboard.eventsOf(Kind::PressPasteChord).size(), 1);
    EXPECT_TRUE(keyboard.eventsOf(Kind::PressPasteChord).front().terminalLike);
}

// ---- Line breaks and control characters when typing

struct TypedLineCase {
    const char* name;
    QString text;
    bool terminal;
    QStringList expected; // typed characters; "⏎" marks Shift+Return
};

void PrintTo(const TypedLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypedLineTest : public TextInserterTest, public ::testing::WithParamInterface<TypedLineCase> {};

TEST_P(TypedLineTest, NothingIsSubmittedOrRun)
{
    const AppRef target = GetParam().terminal ? terminal : editor;
    desktop.frontmost = target;
    ASSERT_TRUE(inserter.typeTextDirectly(GetParam().text, target));
    QStringList typed;
    for (const FakeKeyboard::Event& event : keyboard.events)
        if (event.kind == Kind::TypeCharacter)
            typed.append(event.character);
        else if (event.kind == Kind::TypeLineBreak)
            typed.append(u"⏎"_s);
    EXPECT_EQ(typed, GetParam().expected);
}

const TypedLineCase typedLineCases[] = {
    {"LineBreaksInAnEditorAreShiftReturn", u"a\nb\r\nc\rd"_s, false, {"a", u"⏎"_s, "b", u"⏎"_s, "c", u"⏎"_s, "d"}},
    {"LineBreaksInATerminalAreSpaces", u"ls\nrm x\r\n"_s, true, {"l", "s", " ", "r", "m", " ", "x", " "}},
    {"ControlCharactersAreLeftOutButTabsStay", u"a\x1b\bb\tc\x7f"_s, false, {"a", "b", "\t", "c"}},
};
INSTANTIATE_TEST_SUITE_P(Typing, TypedLineTest, ::testing::ValuesIn(typedLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, TextOfControlCharactersOnlyIsNotTyped)
{
    EXPECT_FALSE(inserter.typeTextDirectly(u"\x1b\x03"_s, editor));
    EXPECT_TRUE(keyboard.typedCharacters().isEmpty());
    EXPECT_TRUE(log.contains("Left out 2 control characters while typing"));
}

} // namespace
} // namespace parlance::testing
