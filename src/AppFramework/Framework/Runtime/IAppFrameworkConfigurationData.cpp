/*
 * Answers the application's questions about its settings by looking each one up in a configuration
 * chain, with a built-in default for a setting that is absent. Construction also scans the command
 * line and may append options to it, so these are present before a getter runs. Setting values are
 * read through findValue and not cached here, so a changed setting shows at the next call. Changes
 * go through insert and erase, followed by commit; SetDefaultDomain does this itself and then
 * posts a message with the old and new value.
 */
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"

#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Config/GetOpt.h"
#include "Utils/Files/IPath.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/VDictionary.h"

const char* const g_szAppConfigSection = "AppConfig";
const char* const g_szGraphicsConfigSection = "Graphics";
const char* const g_szAutomationSection = "Automation";
const char* const g_szDebugConfigSection = "Debug";

namespace {

const char* const kAppConfigUserSection = "UserConfig";
const char* const kAppConfigDefaultDomainKey = "DefaultDomain";

} // namespace

IAppFrameworkConfigurationData::IAppFrameworkConfigurationData(QX::ConfigChain* chain,
                                                               const QXString<char>& dataDir, GetOpt* options)
    : m_dataDir(dataDir), m_chain(chain), m_options(options) {
    scanEntryDefinitions();
}

// Looks for arguments with the extension sdf and, when such a file has a section whose name
// contains "_entry_def", appends option i with the path and option s with the section name. For
// example, the argument "Main.sdf" with a section "start_entry_def" adds i "Main.sdf" and s
// "start_entry_def".
void IAppFrameworkConfigurationData::scanEntryDefinitions() {
    if (m_options == nullptr || m_options->argc() <= 0)
        return;
    // The count is fixed before the loop because appendArg adds to the same options object; what
    // the scan appends is not scanned itself.
    const unsigned count = static_cast<unsigned>(m_options->argc());
    for (unsigned i = 0; i < count; ++i) {
        const char* arg = m_options->argv(i);
        if (arg == nullptr)
            continue;
        const QXString<char> path(arg);
        if (!IPath::extension(path).equalsNoCase("sdf"))
            continue;
        // Read-only: the scan never writes the file back.
        ConfigFile file(path, false);
        AConfigFile::NameSet sections;
        file.keys(sections);
        for (const QXString<char>& name : sections) {
            if (name.find("_entry_def") != QXString<char>::npos) {
                m_options->appendArg('i', path);
                m_options->appendArg('s', name);
                // One pair per file: the first matching section in the set's order wins.
                break;
            }
        }
    }
}

IVariant IAppFrameworkConfigurationData::findValue(const QXString<char>& section, const char* key,
                                                   const IVariant& def, bool searchParents) const {
    // Without a chain every setting reads as its default, so the getters need no null check of
    // their own.
    if (m_chain == nullptr)
        return def;
    return m_chain->findValue(section, key, def, searchParents);
}

void IAppFrameworkConfigurationData::insert(const QXString<char>& section, const QXString<char>& key,
                                            const IVariant& value) {
    if (m_chain != nullptr)
        m_chain->insert(section, key, value);
}

void IAppFrameworkConfigurationData::erase(const QXString<char>& section, const QXString<char>& key) {
    if (m_chain != nullptr)
        m_chain->erase(section, key);
}

void IAppFrameworkConfigurationData::commit() {
    if (m_chain != nullptr)
        m_chain->commit();
}

QXString<char> IAppFrameworkConfigurationData::DefaultShell() const {
    return findValue(g_szAppConfigSection, "DefaultShell", IVariant("Main.OrrindalCentral")).toString();
}

QXString<char> IAppFrameworkConfigurationData::LoginScene() const {
    // The r option wins over the setting, whatever the configuration says.
    if (m_options != nullptr && m_options->found('r'))
        return m_options->value('r');
    return findValue(g_szAppConfigSection, "LoginScene", IVariant("Main.OrrindalLogin")).toString();
}

// Repeats LoginScene's test so that the text names the place the scene came from; a change to the
// order there has to be made here too.
QXString<char> IAppFrameworkConfigurationData::LoginSceneSource() const {
    if (m_options != nullptr && m_options->found('r'))
        return "option -r";
    return "the setting LoginScene ([AppConfig] of QX.Ini, or of the program's defaults.ini)";
}

bool IAppFrameworkConfigurationData::RunInWindow() const {
    // The platform check comes first: where windows are not supported, a RunInWindow setting of
    // true still gives false.
    if (!OS::SupportsRunningInAWindow())
        return false;
    return findValue(g_szAppConfigSection, "RunInWindow", IVariant(false)).toBool();
}

bool IAppFrameworkConfigurationData::RunAsService() const {
    return findValue(g_szAppConfigSection, "RunAsService", IVariant(false)).toBool();
}

bool IAppFrameworkConfigurationData::AllowTaskSwitch() const {
    return findValue(g_szAppConfigSection, "AllowTaskSwitch", IVariant(true)).toBool();
}

bool IAppFrameworkConfigurationData::AllowAutomation() const {
    return findValue(g_szAppConfigSection, "AllowAutomation", IVariant(false)).toBool();
}

bool IAppFrameworkConfigurationData::AllowRecordMacro() const {
    // Falls back to AllowAutomation instead of a fixed value: with AllowAutomation true and
    // AllowRecordMacro unset this gives true, while an explicit false still turns recording off.
    return findValue(g_szAppConfigSection, "AllowRecordMacro", IVariant(AllowAutomation())).toBool();
}

bool IAppFrameworkConfigurationData::AllowFullScreenToWindowedSwitching() const {
    // The key is AllowWindowedSwitching, which differs from the method's name.
    return findValue(g_szAppConfigSection, "AllowWindowedSwitching", IVariant(true)).toBool();
}

bool IAppFrameworkConfigurationData::PauseWhenLoseFocus() const {
    return findValue(g_szAppConfigSection, "PauseWhenLoseFocus", IVariant(true)).toBool();
}

bool IAppFrameworkConfigurationData::InstallPrivateFonts() const {
    return findValue(g_szAppConfigSection, "InstallFonts", IVariant(true)).toBool();
}

QXString<char> IAppFrameworkConfigurationData::AudioEngine() const {
    return findValue(g_szAppConfigSection, "AudioEngine", IVariant("Default")).toString();
}

QXString<char> IAppFrameworkConfigurationData::ProjDir() const {
    return findValue(g_szAppConfigSection, "ProjDir", IVariant("C:\\Projects\\QX")).toString();
}

QXString<char> IAppFrameworkConfigurationData::RenderEngine() const {
    QXString<char> engine = findValue(g_szGraphicsConfigSection, "RenderEngine", IVariant("")).toString();
    // AppConfig is asked only when Graphics gives an empty string, so an entry that is present but
    // empty in Graphics falls through as well. The result is empty when neither section names an
    // engine.
    if (engine.empty())
        engine = findValue(g_szAppConfigSection, "RenderEngine", IVariant("")).toString();
    return engine;
}

bool IAppFrameworkConfigurationData::RunSelfHealing() const {
    return findValue(g_szAppConfigSection, "RunSelfHealing", IVariant(false)).toBool();
}

bool IAppFrameworkConfigurationData::DownloadAll() const {
    return findValue(g_szAppConfigSection, "DownloadAll", IVariant(false)).toBool();
}

bool IAppFrameworkConfigurationData::HardwareStretchEnabled() const {
    return findValue(g_szGraphicsConfigSection, "HardwareStretchEnabled", IVariant(true)).toBool();
}

bool IAppFrameworkConfigurationData::AllowResolutionChanges() const {
    return findValue(g_szGraphicsConfigSection, "AllowResolutionChanges", IVariant(true)).toBool();
}

bool IAppFrameworkConfigurationData::StretchContentToWindow() const {
    // The default depends on the system: false on a server OS, true elsewhere. A configured value
    // overrides it on both.
    return findValue(g_szGraphicsConfigSection, "StretchContentToWindow", IVariant(!OS::IsServerOS()))
        .toBool();
}

int32_t IAppFrameworkConfigurationData::MaxFrameRate() const {
    return findValue(g_szGraphicsConfigSection, "MaxFrameRate", IVariant(int32_t(30))).toInt32();
}

std::optional<int32_t> IAppFrameworkConfigurationData::ConfiguredMaxFrameRate() const {
    // The null default marks an absent setting, which lets a caller tell an unset rate from a
    // configured 30; MaxFrameRate answers 30 for both.
    const IVariant value = findValue(g_szGraphicsConfigSection, "MaxFrameRate", IVariant());
    if (value.isNull())
        return std::nullopt;
    return value.toInt32();
}

void IAppFrameworkConfigurationData::GetMaxDesktopSize(Dimensions<int>& size) const {
    // Width and height fall back separately: with only MaxDesktopWidth set, to 1920, the result is
    // 1920 by 768.
    size.width = findValue(g_szGraphicsConfigSection, "MaxDesktopWidth", IVariant(int32_t(1024))).toInt32();
    size.height = findValue(g_szGraphicsConfigSection, "MaxDesktopHeight", IVariant(int32_t(768))).toInt32();
}

QXString<char> IAppFrameworkConfigurationData::RecordPackage() const {
    return findValue(g_szAutomationSection, "RecordPackage", IVariant("java.orrindal.recorded")).toString();
}

bool IAppFrameworkConfigurationData::RecordAlways() const {
    return findValue(g_szAutomationSection, "RecordAlways", IVariant(false)).toBool();
}

QXString<char> IAppFrameworkConfigurationData::RecordFileType() const {
    return findValue(g_szAutomationSection, "RecordFileType", IVariant(false)).toString();
}

bool IAppFrameworkConfigurationData::CopySceneNameToClipboard() const {
    return findValue(g_szDebugConfigSection, "CopySceneNameToClipboard", IVariant(false)).toBool();
}

void IAppFrameworkConfigurationData::SetDefaultDomain(const QXString<char>& domain) {
    // Read before the insert, because the message has to carry the previous value.
    const QXString<char> old =
        findValue(kAppConfigUserSection, kAppConfigDefaultDomainKey, IVariant("")).toString();
    // An unchanged domain causes neither a commit nor a message. An unset domain reads as empty,
    // so setting an empty one then also ends here.
    if (old == domain)
        return;
    insert(kAppConfigUserSection, kAppConfigDefaultDomainKey, IVariant(domain));
    commit();
    VDictionary change;
    change["Old"] = IVariant(old);
    change["New"] = IVariant(domain);
    // Posted last, so that the change is made before it is announced.
    IThreadMessage::Post(GetMsgClass(), GetMsgCommandDefaultDomainChanged(), IVariant(change));
}

const QXString<char>* IAppFrameworkConfigurationData::GetMsgClass() {
    // Looked up on the first call and kept in a static, so later calls return the same pointer.
    static const QXString<char>* const sm_class = UniqueString::Get("ConfigData");
    return sm_class;
}

const QXString<char>* IAppFrameworkConfigurationData::GetMsgCommandDefaultDomainChanged() {
    static const QXString<char>* const sm_command = UniqueString::Get("DefaultDomainChanged");
    return sm_command;
}

const QXString<char>* IAppFrameworkConfigurationData::GetMsgCommandConfigChanged() {
    static const QXString<char>* const sm_command = UniqueString::Get("ConfigChanged");
    return sm_command;
}
