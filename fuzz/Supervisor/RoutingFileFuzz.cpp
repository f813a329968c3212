// Fuzz target for the routing-file reader. The input is cut at its first zero byte: the text before it is the
// routing file "main.ini", the text after it the file "inc.ini" beside it (which sections may include). The
// first section named in the main file is imported as a node and as a graph definition. Only IException may
// leave the reader (the imports catch it themselves); the followers of everything imported are dropped at the
// end, so that cycles the file describes leak nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "Support/FuzzSupport.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

const std::string& routingFuzzFolder() {
    static const std::string folder = fuzzsupport::makeTempFolder("routing_fuzz_");
    return folder;
}

void routingFuzzUnhook(const IActivityGraphDefinition::NodeList& nodes) {
    for (const auto& node : nodes)
        if (node)
            node->RemoveFollowers();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool ready = [] {
        AppLog::setMaxLogLevel(-1);
        registerCriteriaFactories();
        registerActivityDefinitionFactories();
        AGActionLoader::LoadFactories();
        registerNodeFactories();
        return true;
    }();
    (void)ready;
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    const size_t cut = input.find('\0');
    const std::string mainText = input.substr(0, cut);
    const std::string includeText = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const std::string mainPath = routingFuzzFolder() + "/main.ini";
    std::ofstream(mainPath, std::ios::binary | std::ios::trunc) << mainText;
    std::ofstream(routingFuzzFolder() + "/inc.ini", std::ios::binary | std::ios::trunc) << includeText;

    const size_t open = mainText.find('[');
    const size_t close = open == std::string::npos ? std::string::npos : mainText.find(']', open);
    std::string entry =
        close == std::string::npos ? std::string("Main") : mainText.substr(open + 1, close - open - 1);
    QXString<char> section(entry);
    section.trim(QXString<char>::kBoth);

    CountedPointer<AGNode> root = AGIniParser::importIni(mainPath.c_str(), section);
    if (root) {
        IActivityGraphDefinition::NodeList reached;
        IActivityGraphDefinition::FollowPath(reached, root, true);
        routingFuzzUnhook(reached);
    }
    CountedPointer<IActivityGraphDefinition> definition;
    if (AGIniParser::importIni(mainPath.c_str(), section, definition) && definition) {
        IActivityGraphDefinition::NodeList nodes = definition->GetNodeList();
        routingFuzzUnhook(nodes);
    }
    return 0;
}
