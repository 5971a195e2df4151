#include "DesktopFixture.h"

namespace parlance::testing {

DesktopFixture::DesktopFixture()
{
    accessibility.requestTrust();
}

bool DesktopFixture::isFrontmost(qint64 pid)
{
    const std::optional<AppRef> front = desktop.frontmostApplication();
    return front && front->pid == pid;
}

std::unique_ptr<TextFieldsProgram> DesktopFixture::startProgram(TextFieldsProgram::Options options, Field field)
{
    auto program = std::make_unique<TextFieldsProgram>(std::move(options));
    QString error;
    if (!program->start(&error)) {
        ADD_FAILURE() << "the text-field program did not start: " << error.toStdString();
        return program;
    }
    bringToFront(*program, field);
    return program;
}

AppRef DesktopFixture::applicationOf(const TextFieldsProgram& program)
{
    return desktop.applicationForPid(program.pid()).value_or(AppRef{program.pid(), {}, {}});
}

void DesktopFixture::bringToFront(TextFieldsProgram& program, Field field)
{
    waitUntil([&] { return desktop.applicationForPid(program.pid()) && desktop.isRegularApplication(applicationOf(program)); });
    desktop.activate(applicationOf(program));
    ASSERT_TRUE(waitUntil([&] { return isFrontmost(program.pid()); })) << "the program's window never came to the front";
    program.focus(field);
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject state = program.read();
        return state.value("active").toBool() && state.value("focus").toString() == TextFieldsProgram::fieldName(field);
    })) << "the field never took the focus";
}

} // namespace parlance::testing
