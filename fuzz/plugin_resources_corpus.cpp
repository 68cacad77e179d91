// Writes the corpus of the plug-in resource fuzz target: the resources of every test plug-in, each file
// prefixed with its reader byte (0: property list, 1: scripting description). Run it as
// `plugin_resources_corpus <folder>`.
#include "CorpusFolder.h"

#include "platform/plugins/testplugins/TestPluginResources.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

bool Save(const std::filesystem::path& file, std::uint8_t reader, const KvPlugin::ResourceBytes& bytes) {
    KvPlugin::ResourceBytes withReader{reader};
    withReader.insert(withReader.end(), bytes.begin(), bytes.end());
    return SaveCorpusFile(file, withReader);
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder;
    if (const int status = OpenCorpusFolder(argc, argv, &folder, "folder"))
        return status;
    bool written = true;
    for (const KvTestPlugins::Resources& r : KvTestPlugins::AllResources()) {
        if (!r.pipl.empty())
            written = Save(folder / (r.library + "-pipl"), 0, r.pipl) && written;
        if (!r.aete.empty())
            written = Save(folder / (r.library + "-aete"), 1, r.aete) && written;
    }
    return written ? 0 : 1;
}
