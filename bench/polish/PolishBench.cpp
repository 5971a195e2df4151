// How long the text rules take on a long dictation: resolveSpokenMath followed by
// polishOnDevice, as the last step of every polishing chain runs them.

#include "core/DebugLog.h"
#include "polish/OnDevicePolish.h"
#include "polish/SpokenMath.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

using namespace parlance;

// About 300 words of dictation with fillers, repeats, sequence words and spoken arithmetic.
QString transcriptOfThreeHundredWords()
{
    const QString paragraph = QStringLiteral(
        "um so basically i think we should just ship the new release on friday , you know , because the "
        "tests are green and the the team is ready. first we need 10 times 2 chairs for the launch party "
        "and then we should order five times six sandwiches. also i mean the budget is 750 plus 750 dollars "
        "which is kind of tight but okay. to be honest i feel like we can't wait any longer , we're gonna "
        "lose customers. one more thing , half of 1,000 people signed up already and seven divided by two "
        "percent churned ");
    QString text;
    while (text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() < 300)
        text += paragraph;
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 300).join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The "Math: " lines go to a file as in the application, not to the terminal.
    QTemporaryDir logFolder;
    DebugLog::setConsole(DebugLog::Console::None);
    DebugLog::setFilePath(logFolder.filePath(QStringLiteral("Parlance.log")));

    const QString transcript = transcriptOfThreeHundredWords();
    const AppContext context = AppContext::forApplication(QStringLiteral("Slack"));
    constexpr int runs = 50;

    QTextStream out(stdout);
    out << "polish_bench: resolveSpokenMath + polishOnDevice on a "
        << transcript.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() << "-word transcript, " << runs
        << " runs per mode\n";
    for (PolishMode mode : allPolishModes()) {
        QList<double> milliseconds;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            const QString polished = polishOnDevice(resolveSpokenMath(transcript), mode, context);
            milliseconds.append(timer.nsecsElapsed() / 1e6);
            if (polished.isEmpty())
                return 1;
        }
        std::sort(milliseconds.begin(), milliseconds.end());
        out << "  " << rawValue(mode).leftJustified(13) << " median " << QString::number(milliseconds[runs / 2], 'f', 2)
            << " ms, slowest " << QString::number(milliseconds.last(), 'f', 2) << " ms\n";
    }
    return 0;
}
