// IAppFrameworkConfigurationData: the application's typed view of its configuration. Each accessor reads one
// key of the configuration chain with a fixed default; the command line can override the log-in scene and can
// name entry-definition files ("sdf") that act as the options "i" and "s".
#pragma once

#include <cstdint>
#include <optional>

#include "AppFramework/Utils/Dimensions.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"

class GetOpt;
namespace QX {
class ConfigChain;
}

extern const char* const g_szAppConfigSection;      // "AppConfig"
extern const char* const g_szGraphicsConfigSection; // "Graphics"
extern const char* const g_szAutomationSection;     // "Automation"
extern const char* const g_szDebugConfigSection;    // "Debug"

class IAppFrameworkConfigurationData {
public:
    // Neither the chain nor the options are owned; `options` may be null. Scans the options' remaining
    // arguments for entry-definition files.
    IAppFrameworkConfigurationData(QX::ConfigChain* chain, const QXString<char>& dataDir, GetOpt* options);

    QXString<char> DefaultShell() const;
    QXString<char> LoginScene() const;
    // Where LoginScene() comes from, as a message tells the user: "option -r" or "the setting LoginScene".
    QXString<char> LoginSceneSource() const;
    bool RunInWindow() const;
    bool RunAsService() const;
    bool AllowTaskSwitch() const;
    bool AllowAutomation() const;
    bool AllowRecordMacro() const;
    bool AllowFullScreenToWindowedSwitching() const;
    bool PauseWhenLoseFocus() const;
    bool InstallPrivateFonts() const;
    QXString<char> AudioEngine() const;
    QXString<char> ProjDir() const;
    QXString<char> RenderEngine() const;
    bool RunSelfHealing() const;
    bool DownloadAll() const;
    bool HardwareStretchEnabled() const;
    bool AllowResolutionChanges() const;
    bool StretchContentToWindow() const;
    int32_t MaxFrameRate() const;
    // "MaxFrameRate" when the configuration gives it; none when it does not (the frame timer's own rate
    // then).
    std::optional<int32_t> ConfiguredMaxFrameRate() const;
    void GetMaxDesktopSize(Dimensions<int>& size) const;
    QXString<char> RecordPackage() const;
    bool RecordAlways() const;
    QXString<char> RecordFileType() const;
    bool CopySceneNameToClipboard() const;

    IVariant findValue(const QXString<char>& section, const char* key, const IVariant& def,
                       bool searchParents = false) const;
    void insert(const QXString<char>& section, const QXString<char>& key, const IVariant& value);
    void erase(const QXString<char>& section, const QXString<char>& key);
    void commit();
    QX::ConfigChain* getConfigFile() const { return m_chain; }
    QX::ConfigChain* getWritableConfigFile() const { return m_chain; }

    // Stores `domain` as "DefaultDomain" of "UserConfig", commits and posts
    // "ConfigData"/"DefaultDomainChanged" with {"Old", "New"}; does nothing when the stored value is already
    // `domain`.
    void SetDefaultDomain(const QXString<char>& domain);

    static const QXString<char>* GetMsgClass();
    static const QXString<char>* GetMsgCommandDefaultDomainChanged();
    static const QXString<char>* GetMsgCommandConfigChanged();

    const QXString<char>& dataDir() const noexcept { return m_dataDir; }

private:
    void scanEntryDefinitions();

    QXString<char> m_dataDir;
    QX::ConfigChain* m_chain;
    GetOpt* m_options;
};
