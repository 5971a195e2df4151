// The local language model's manifest, from the maker's server and then from the settings.
#include "FuzzSupport.h"

#include "polish/ModelManifest.h"

using namespace parlance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const std::optional<ModelManifest> manifest = ModelManifest::fromJson(fuzz::bytesOf(data, size), &error);
    if (!manifest) {
        fuzz::require(!error.isEmpty(), "a refused manifest says why");
        return 0;
    }
    fuzz::require(ModelManifest::isPlainModelFileName(manifest->filename), "the file name stays inside the model folder");
    fuzz::require(manifest->size >= 0, "the size is a byte count");
    fuzz::require(!modelSizeText(manifest->size).isEmpty(), "the size can be shown");
    fuzz::require(ModelManifest::fromJson(manifest->toJson()) == manifest, "a stored manifest reads back the same");
    return 0;
}
