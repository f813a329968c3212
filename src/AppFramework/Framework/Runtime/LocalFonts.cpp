/*
 * Finds the font files in a folder beside the launched program and hands them to a font manager,
 * whose result is passed back. The one-argument overload supplies the graphics system's manager
 * and the default folder, and the other works on whatever it is given.
 */
#include "AppFramework/Framework/Runtime/LocalFonts.h"

#include <vector>

#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/GRAPHICS/Fonts/FontManager.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"

QXString<char> LocalFontsFolder() {
    QXString<char> dir, exe;
    OS_GetLaunchedDir(dir, exe);
    // Relative to the program's folder and not to the working directory: a program in /opt/app/bin
    // looks in /opt/app/Resources/Fonts.
    return IPath::combine(dir, QXString<char>("../Resources/Fonts"));
}

int InstallLocalFonts(const IAppFrameworkConfigurationData& config, Orrindal::FontManager& fonts,
                      const QXString<char>& folder) {
    if (!config.InstallPrivateFonts())
        return 0;
    // The program's own fonts folder is optional: a program without one uses the system's fonts.
    if (!IDir::isdir(folder)) {
        QX_LOG(AppLog::kInfo, "RT", "IAppFramework", "Init",
               "No program fonts to install: there is no folder " << folder);
        return 0;
    }
    QX_LOG(AppLog::kInfo, "RT", "IAppFramework", "Init",
           "--------------------- Installing Local Fonts ---------------------");
    QX_LOG(AppLog::kInfo, "RT", "IAppFramework", "Init", "Looking for fonts in: " << folder);
    std::vector<QXString<char>> files;
    Orrindal::FontManager::GetFontFiles(folder, files);
    return fonts.InstallFonts(files);
}

int InstallLocalFonts(const IAppFrameworkConfigurationData& config) {
    // The manager is dereferenced before the configuration is read, so the graphics system must
    // exist even when the step is off.
    return InstallLocalFonts(config, *IGraphicsSystem::Instance()->GetFontManager(), LocalFontsFolder());
}
