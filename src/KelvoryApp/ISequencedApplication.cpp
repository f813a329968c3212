/*
 * Creates the sequenced application through a replaceable function. installMaker() keeps that
 * function in a file-wide atomic, and make() calls it or, when none is stored, builds a
 * NullSequencedApplication, so a maker takes effect only for calls of make() that come after it is
 * installed.
 */
#include "KelvoryApp/ISequencedApplication.h"

#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "KelvoryApp/AppSequencer.h"

std::atomic<bool> ISequencedApplication::g_reRun{false};

namespace {

std::atomic<ISequencedApplication::Maker> g_sequencedApplicationMaker{nullptr};

} // namespace

ISequencedApplication::~ISequencedApplication() = default;

void ISequencedApplication::installMaker(Maker maker) {
    g_sequencedApplicationMaker.store(maker, std::memory_order_release);
}

std::unique_ptr<ISequencedApplication> ISequencedApplication::make(int argc, const char* const* argv,
                                                                   QX::ConfigChain* chain,
                                                                   const QXString<char>& dataDir,
                                                                   AppSequencer* sequencer) {
    // The acquire pairs with the release in installMaker(), so whatever the installing thread
    // wrote beforehand is visible when the maker runs.
    if (Maker maker = g_sequencedApplicationMaker.load(std::memory_order_acquire))
        return maker(argc, argv, chain, dataDir, sequencer);
    // A null sequencer is allowed here; the configuration then gets null options.
    return std::make_unique<NullSequencedApplication>(chain, dataDir,
                                                      sequencer != nullptr ? &sequencer->getOpt() : nullptr);
}

NullSequencedApplication::NullSequencedApplication(QX::ConfigChain* chain, const QXString<char>& dataDir,
                                                   GetOpt* options)
    : m_configuration(std::make_unique<IAppFrameworkConfigurationData>(chain, dataDir, options)) {}

NullSequencedApplication::~NullSequencedApplication() = default;
