#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace parlance {
namespace {

QString readText(const char* path)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "name-version" of every crate that cargo fetches, i.e. every [[package]] with a source;
// the workspace's own crates have none.
QStringList lockedCrates(const QString& lockFile)
{
    QStringList crates;
    for (const QString& block : lockFile.split(QStringLiteral("[[package]]")).mid(1)) {
        const auto field = [&block](const char* name) {
            const QRegularExpression line(QStringLiteral("^%1 = \"([^\"]*)\"$").arg(QLatin1String(name)),
                                          QRegularExpression::MultilineOption);
            return line.match(block).captured(1);
        };
        if (!field("source").isEmpty())
            crates << field("name") + QLatin1Char('-') + field("version");
    }
    return crates;
}

struct Paragraph {
    QHash<QString, QString> fields; // first line of each field
    bool hasText = false;           // continuation lines follow the License field
};

QList<Paragraph> paragraphsOf(const QString& copyright)
{
    QList<Paragraph> paragraphs;
    for (const QString& block : copyright.split(QRegularExpression(QStringLiteral("\n\\s*\n")), Qt::SkipEmptyParts)) {
        Paragraph paragraph;
        QString lastField;
        for (const QString& line : block.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1Char(' '))) {
                paragraph.hasText = paragraph.hasText || lastField == QLatin1String("License");
                continue;
            }
            lastField = line.section(QLatin1Char(':'), 0, 0);
            paragraph.fields.insert(lastField, line.section(QLatin1Char(':'), 1).trimmed());
        }
        paragraphs << paragraph;
    }
    return paragraphs;
}

// Licence names of an expression such as "(MIT or Apache-2.0) and Unicode-3.0".
QStringList licenceNames(const QString& expression)
{
    QStringList names;
    for (const QString& word : QString(expression).remove(QLatin1Char('(')).remove(QLatin1Char(')')).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (word != QLatin1String("or") && word != QLatin1String("and"))
            names << word;
    return names;
}

TEST(CopyrightTest, ListsEveryLockedCrateWithItsLicenceAndTheTextOfEveryLicence)
{
    const QStringList crates = lockedCrates(readText(PARLANCE_CARGO_LOCK));
    ASSERT_GT(crates.size(), 10) << "the lock file was not read";
    const QList<Paragraph> paragraphs = paragraphsOf(readText(PARLANCE_COPYRIGHT_FILE));
    ASSERT_FALSE(paragraphs.isEmpty());
    EXPECT_EQ(paragraphs.first().fields.value(QStringLiteral("Format")),
              QStringLiteral("https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));

    const QRegularExpression crateFiles(QStringLiteral("^crates/([^/*]+)/\\*$"));
    QHash<QString, QString> licenceOfCrate;
    QSet<QString> licencesNamed;
    QSet<QString> licenceTexts;
    for (const Paragraph& paragraph : paragraphs) {
        const QString licence = paragraph.fields.value(QStringLiteral("License"));
        if (paragraph.fields.contains(QStringLiteral("Files"))) {
            EXPECT_FALSE(licence.isEmpty()) << paragraph.fields.value(QStringLiteral("Files")).toStdString();
            EXPECT_FALSE(paragraph.fields.value(QStringLiteral("Copyright")).isEmpty());
            for (const QString& name : licenceNames(licence))
                licencesNamed.insert(name);
            const auto match = crateFiles.match(paragraph.fields.value(QStringLiteral("Files")));
            if (match.hasMatch())
                licenceOfCrate.insert(match.captured(1), licence);
        } else if (!licence.isEmpty() && paragraph.hasText) {
            licenceTexts.insert(licence);
        }
    }

    for (const QString& crate : crates)
        EXPECT_TRUE(licenceOfCrate.contains(crate))
            << crate.toStdString() << " is not in packaging/copyright; run packaging/make-copyright";
    for (auto listed = licenceOfCrate.cbegin(); listed != licenceOfCrate.cend(); ++listed)
        EXPECT_TRUE(crates.contains(listed.key()))
            << listed.key().toStdString() << " is no longer locked; run packaging/make-copyright";
    for (const QString& name : licencesNamed)
        EXPECT_TRUE(licenceTexts.contains(name)) << "no text of the licence " << name.toStdString();
}

} // namespace
} // namespace parlance
