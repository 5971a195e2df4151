#include "app/AddWordDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace parlance::testing {
namespace {

constexpr int deadline = 10000;

QStringList labelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

TEST(AddWordDialogTest, AsksWithTheFieldFocusedAndAddBeforeCancel)
{
    AddWordDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, deadline));
    EXPECT_EQ(dialog.windowTitle(), "Add Custom Word");
    EXPECT_EQ(labelTexts(dialog),
              (QStringList{"Add Custom Word", "Enter a word or name that Parlance should recognize:"}));
    EXPECT_EQ(dialog.field()->placeholderText(), "e.g., Anthropic, Claude");
    EXPECT_GE(dialog.field()->width(), 200);
    EXPECT_EQ(dialog.focusWidget(), dialog.field());
    EXPECT_EQ(dialog.addButton()->text(), "Add");
    EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");
    EXPECT_LT(dialog.addButton()->x(), dialog.cancelButton()->x());
    EXPECT_TRUE(dialog.addButton()->isDefault());
}

TEST(AddWordDialogTest, ReturnAddsAndEscapeCancels)
{
    struct Case {
        std::function<void(AddWordDialog&)> answer;
        QDialog::DialogCode result;
    };
    const QList<Case> cases = {
        {[](AddWordDialog& d) { QTest::keyClick(d.field(), Qt::Key_Return); }, QDialog::Accepted},
        {[](AddWordDialog& d) { QTest::mouseClick(d.addButton(), Qt::LeftButton); }, QDialog::Accepted},
        {[](AddWordDialog& d) { QTest::keyClick(d.field(), Qt::Key_Escape); }, QDialog::Rejected},
        {[](AddWordDialog& d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        AddWordDialog dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, deadline));
        QTest::keyClicks(dialog.field(), " Claude\t");
        c.answer(dialog);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.first().first().toInt(), c.result);
        EXPECT_EQ(dialog.field()->text(), " Claude") << "the field keeps what was typed; the store trims it";
    }
}

// Answers the modal dialog that ask() shows, once it is up.
void answerModalDialog(std::function<void(AddWordDialog&)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] {
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<AddWordDialog*>(QApplication::activeModalWidget()); },
                                    deadline));
        answer(*qobject_cast<AddWordDialog*>(QApplication::activeModalWidget()));
    });
}

TEST(AddWordDialogTest, AskReturnsTheTypedTextOrNothing)
{
    answerModalDialog([](AddWordDialog& dialog) {
        QTest::keyClicks(dialog.field(), "Anthropic");
        QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    });
    EXPECT_EQ(AddWordDialog::ask(), std::optional<QString>("Anthropic"));

    answerModalDialog([](AddWordDialog& dialog) {
        QTest::keyClicks(dialog.field(), "Anthropic");
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(AddWordDialog::ask(), std::nullopt);
}

} // namespace
} // namespace parlance::testing
