// Orrindal::FontManager: installs the fonts that come with the application as private fonts of the process
// and finds a typeface for a family name, a bold flag and an italic flag: first among the private fonts, then
// among the system's, and finally the system's "Arial". Installed files also join fontconfig's application
// set, so that the system lookup finds them under their own family names too. The graphics system owns the
// one instance. Installing and uninstalling belong to the main thread (start-up, script natives); lookups may
// come from the font renderers of any thread, and the one table they write (the system's remembered answers)
// has its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Platform/Typeface.h"
#include "Utils/Text/QXString.h"

namespace Orrindal {

// The key of a family's style table. Keys order by weight, width, slant (by type alone when the flag is set).
struct QXFontStyle {
    bool m_compareByType = false;
    int32_t m_type = 0; // bit 0 bold, bit 1 italic
    int32_t m_weight = 400;
    int32_t m_width = 5;
    int32_t m_slant = 0; // 0 upright, 1 italic

    bool operator<(const QXFontStyle& o) const;
    bool sameShape(const QXFontStyle& o) const {
        return m_weight == o.m_weight && m_width == o.m_width && m_slant == o.m_slant;
    }
};

class FontManager {
public:
    using Typeface = Platform::TypefaceRef;

    FontManager();
    virtual ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // Appends the "*.ttf", "*.TTF" and "*.otf" files directly in `folder`, then sorts the list and removes
    // duplicates; returns how many entries the list gained.
    static int GetFontFiles(const QXString<char>& folder, std::vector<QXString<char>>& files);
    // False when the path is installed already or cannot be installed.
    bool InstallFont(const QXString<char>& path);
    int InstallFonts(const std::vector<QXString<char>>& paths);
    // False when the path is not installed, or when its style entry was no longer its own.
    bool UninstallFont(const QXString<char>& path);
    void UninstallAllFonts();
    // A typeface reference for the caller, or null when even the system has none for the name.
    Typeface GetTypeface(const QXString<char>& family, bool bold, bool italic);
    int GetNumFontsInFamily(const QXString<char>& family) const;

    // The application's fonts folder ("../Resources/Fonts" from the executable's folder).
    static QXString<char> ApplicationFontsFolder();
    // Whether a font path handed in from outside (a script) may be installed: its real path must be a regular
    // file under one of `allowedFolders` (by default the application's fonts folder and the asset cache).
    static bool IsInstallablePath(const QXString<char>& path,
                                  const std::vector<QXString<char>>& allowedFolders);
    static bool IsInstallablePath(const QXString<char>& path);

    class _fontManagerImpl;

private:
    std::unique_ptr<_fontManagerImpl> m_impl;
};

} // namespace Orrindal
