#include "EngineTestModels.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace parlance::testing {

QString testModelPath(const char* fileName)
{
    const QString path = QDir(QStringLiteral(PARLANCE_TEST_MODELS_DIR)).filePath(QString::fromLatin1(fileName));
    EXPECT_TRUE(QFileInfo::exists(path)) << "missing test model " << path.toStdString()
                                         << " (run scripts/fetch-test-models)";
    return path;
}

QStringList spokenWords(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\w']+"));
    return text.toLower().split(nonWord, Qt::SkipEmptyParts);
}

} // namespace parlance::testing
