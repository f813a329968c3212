// The start-up step that installs the fonts shipped with the application as private fonts of the process:
// when the configuration's "InstallFonts" (section "AppConfig") is true, every "*.ttf", "*.TTF" and "*.otf"
// file directly in the fonts folder ("../Resources/Fonts" from the launched program's folder) goes to the
// graphics system's font manager. The framework's initialisation calls it once, after the graphics system
// is initialised and before the runtime is made.
#pragma once

#include "Utils/Text/QXString.h"

class IAppFrameworkConfigurationData;
namespace Orrindal {
class FontManager;
}

// The launched program's folder combined with "../Resources/Fonts".
QXString<char> LocalFontsFolder();
// Logs the step's banner and the folder, then lists and installs its font files into `fonts`; returns how
// many were installed (0 when the configuration turns the step off: nothing is logged then).
int InstallLocalFonts(const IAppFrameworkConfigurationData& config, Orrindal::FontManager& fonts,
                      const QXString<char>& folder);
// The same with the graphics system's font manager and LocalFontsFolder().
int InstallLocalFonts(const IAppFrameworkConfigurationData& config);
