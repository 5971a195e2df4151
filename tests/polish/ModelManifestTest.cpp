#include "polish/ModelManifest.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace parlance {
namespace {

const char* const complete =
    R"({"name":"Small","url":"https://models.example/small.gguf","size":850000000,"version":"7","filename":"small.gguf"})";

QByteArray withMember(const char* key, const QJsonValue& value)
{
    QJsonObject object = QJsonDocument::fromJson(complete).object();
    if (value.isUndefined())
        object.remove(QLatin1String(key));
    else
        object.insert(QLatin1String(key), value);
    return QJsonDocument(object).toJson();
}

TEST(ModelManifestTest, decodesEveryMemberAndEncodesBack)
{
    QString error;
    const std::optional<ModelManifest> manifest = ModelManifest::fromJson(complete, &error);
    ASSERT_TRUE(manifest) << error.toStdString();
    EXPECT_EQ(manifest->name, QStringLiteral("Small"));
    EXPECT_EQ(manifest->url, QStringLiteral("https://models.example/small.gguf"));
    EXPECT_EQ(manifest->size, 850'000'000);
    EXPECT_EQ(manifest->version, QStringLiteral("7"));
    EXPECT_EQ(manifest->filename, QStringLiteral("small.gguf"));
    EXPECT_EQ(ModelManifest::fromJson(manifest->toJson()), manifest);

    const ModelManifest large{QStringLiteral("L"), QStringLiteral("https://x/l.gguf"), 9'000'000'000'123,
                              QStringLiteral("1"), QStringLiteral("l.gguf")};
    EXPECT_EQ(ModelManifest::fromJson(large.toJson()), large);
}

TEST(ModelManifestTest, refusesIncompleteOrMistypedManifests)
{
    struct Case {
        const char* label;
        QByteArray json;
    } cases[] = {
        {"not JSON", "<html>502</html>"},
        {"an array", "[1,2]"},
        {"empty object", "{}"},
        {"no name", withMember("name", QJsonValue::Undefined)},
        {"no url", withMember("url", QJsonValue::Undefined)},
        {"no size", withMember("size", QJsonValue::Undefined)},
        {"no version", withMember("version", QJsonValue::Undefined)},
        {"no filename", withMember("filename", QJsonValue::Undefined)},
        {"size as text", withMember("size", QStringLiteral("850000000"))},
        {"fractional size", withMember("size", 1.5)},
        {"negative size", withMember("size", -1)},
        {"version as number", withMember("version", 2)},
        {"name is null", withMember("name", QJsonValue::Null)},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ModelManifest::fromJson(c.json, &error)) << c.label;
        EXPECT_FALSE(error.isEmpty()) << c.label;
    }
}

// The file name comes from a server and becomes a path under the model folder.
TEST(ModelManifestTest, acceptsOnlyPlainGgufFileNames)
{
    for (const char* accepted : {"model.gguf", "Qwen3.5-4B-Q4_K_M.gguf", "a b.gguf"}) {
        EXPECT_TRUE(ModelManifest::isPlainModelFileName(QLatin1String(accepted))) << accepted;
        EXPECT_TRUE(ModelManifest::fromJson(withMember("filename", QLatin1String(accepted)))) << accepted;
    }
    for (const char* refused : {"../model.gguf", "sub/model.gguf", "/etc/model.gguf", "..\\model.gguf", "..", ".",
                                ".gguf", ".hidden.gguf", "model.bin", "model.gguf.part", "", "model.GGUF"}) {
        EXPECT_FALSE(ModelManifest::isPlainModelFileName(QLatin1String(refused))) << refused;
        QString error;
        EXPECT_FALSE(ModelManifest::fromJson(withMember("filename", QLatin1String(refused)), &error)) << refused;
        EXPECT_TRUE(error.contains(QStringLiteral("file name"))) << error.toStdString();
    }
}

TEST(ModelManifestTest, builtInDefaultNamesTheShippedModel)
{
    const ModelManifest builtIn = ModelManifest::builtInDefault();
    EXPECT_EQ(builtIn.name, QStringLiteral("Qwen3.5-4B-Q4_K_M"));
    EXPECT_TRUE(builtIn.url.endsWith(QStringLiteral("/unsloth/Qwen3.5-4B-GGUF/resolve/main/Qwen3.5-4B-Q4_K_M.gguf")));
    EXPECT_TRUE(builtIn.url.startsWith(QStringLiteral("https://")));
    EXPECT_EQ(builtIn.size, 2'740'000'000);
    EXPECT_EQ(builtIn.version, QStringLiteral("2026.03.1"));
    EXPECT_EQ(builtIn.filename, QStringLiteral("Qwen3.5-4B-Q4_K_M.gguf"));
}

TEST(ModelManifestTest, sizeTextInWholeMegabytesOrTenthsOfGigabytes)
{
    const std::pair<qint64, const char*> cases[] = {
        {850'000'000, "850 MB"},  {2'740'000'000, "2.7 GB"}, {0, "0 MB"},          {999'999'999, "999 MB"},
        {1'000'000'000, "1.0 GB"}, {1'250'000, "1 MB"},       {135'000'000, "135 MB"}, {12'345'678'901, "12.3 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(modelSizeText(bytes), QLatin1String(text)) << bytes;
}

} // namespace
} // namespace parlance
