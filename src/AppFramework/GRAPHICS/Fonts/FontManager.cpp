/*
 * Keeps the application's private typefaces in two tables that change together: one by file path,
 * one by family and style. Installing or uninstalling updates both, then syncApplicationFonts
 * hands the platform the full path list and drops the remembered system answers, which the change
 * may have made stale. GetTypeface reads the family table first and asks the system only when that
 * yields nothing, remembering the outcome under a mutex. IsInstallablePath is a separate test for
 * callers to make; InstallFont does not run it.
 */
#include "AppFramework/GRAPHICS/Fonts/FontManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <strings.h>

#include "Platform/AppDirectories.h"
#include "Utils/Files/IDir.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"

namespace Orrindal {

// One flagged key is enough to compare by type alone. The keys built in this file leave the flag
// off, so upright 400 sorts before italic 400, and both before 700. m_type is then ignored: keys
// of the same shape share one map entry even if their types differ.
bool QXFontStyle::operator<(const QXFontStyle& o) const {
    if (m_compareByType || o.m_compareByType) {
        return m_type < o.m_type;
    }
    if (m_weight != o.m_weight) {
        return m_weight < o.m_weight;
    }
    if (m_width != o.m_width) {
        return m_width < o.m_width;
    }
    return m_slant < o.m_slant;
}

namespace {

// Weights from 500 up set the bold bit, so an italic face of weight 700 gets type 3 and an upright
// one of weight 500 gets type 1.
QXFontStyle fontStyleOfTypeface(const Platform::Typeface& face) {
    QXFontStyle style;
    style.m_weight = face.Weight();
    style.m_width = face.Width();
    style.m_slant = face.IsItalic() ? 1 : 0;
    style.m_type = (style.m_weight > 499 ? 1 : 0) + (style.m_slant != 0 ? 2 : 0);
    return style;
}

QXString<char> fontFileNameOf(const QXString<char>& path) {
    const size_t slash = path.find_last_of('/');
    return slash == QXString<char>::npos ? path : QXString<char>(path.substr(slash + 1));
}

// Families whose metric-compatible free faces the system offers in their place: such an answer counts as the
// family itself.
bool fontIsMetricCompatible(const QXString<char>& requested, const std::string& offered) {
    return (strcasecmp(requested.c_str(), "Arial") == 0 && offered == "Liberation Sans") ||
           (strcasecmp(requested.c_str(), "Times New Roman") == 0 && offered == "Liberation Serif");
}

} // namespace

class FontManager::_fontManagerImpl {
public:
    // Remembers where a file was filed, because family and key may come from the fixed tables
    // rather than from the face; uninstalling needs exactly these two to find the style entry
    // again.
    struct Installed {
        Typeface face;
        QXString<char> family;
        QXFontStyle key;
    };

    // Keyed by the path text as given, so two spellings of one file count as two installs.
    std::map<QXString<char>, Installed> m_installed;
    std::map<QXString<char>, std::map<QXFontStyle, Typeface>> m_families;
    std::map<QXString<char>, QXString<char>> m_familyAliases;
    std::map<QXString<char>, QXString<char>> m_aliasTable;
    std::map<QXString<char>, QXFontStyle> m_styleTable;

    // The system's answers by family and legacy style, so that drawing does not ask fontconfig each time:
    // the face handed out and, when the family was not found, the family the system offered in its place.
    struct SystemAnswer {
        Typeface face;
        // Stays empty when the family was found or the system had no answer at all.
        std::string substitute;
        bool found = false;
    };
    // Looked up by the family's text and the style without copying the text (text is drawn every frame).
    struct SystemKeyOrder {
        using is_transparent = void;
        using Key = std::pair<QXString<char>, int>;
        using Probe = std::pair<const QXString<char>*, int>;
        // The three overloads below must share this one order, text first and then style: a find
        // with a Probe walks a tree that was sorted by Key.
        static bool less(const QXString<char>& a, int at, const QXString<char>& b, int bt) {
            const int order = a.compare(b);
            return order < 0 || (order == 0 && at < bt);
        }
        bool operator()(const Key& a, const Key& b) const { return less(a.first, a.second, b.first, b.second); }
        bool operator()(const Key& a, const Probe& b) const { return less(a.first, a.second, *b.first, b.second); }
        bool operator()(const Probe& a, const Key& b) const { return less(*a.first, a.second, b.first, b.second); }
    };
    // The int is the type from GetTypeface, 0 to 3, so a family takes at most four entries.
    std::map<std::pair<QXString<char>, int>, SystemAnswer, SystemKeyOrder> m_systemAnswers;
    // Font renderers of other threads may ask at the same time; the answers are the one table they write.
    std::mutex m_systemAnswersMutex;

    _fontManagerImpl() {
        // Looked up by bare file name. The four Report School files get one family name here, so
        // they become styles of a single family.
        m_aliasTable = {{"qxReportSchoolRg-Bold.otf", "Report School Rg"},
                        {"qxReportSchoolRg-BoldItalic.otf", "Report School Rg"},
                        {"qxReportSchoolRg-Italic.otf", "Report School Rg"},
                        {"qxReportSchoolRg-Regular.otf", "Report School Rg"},
                        {"orrindalMuli-Regular.ttf", "orrindalMuli"},
                        {"PressStart2P-Regular.ttf", "Press Start 2P"},
                        {"ZBMAB___.TTF", "ZB Manuscript Bold"}};
        // Values follow the field order of QXFontStyle: flag, type, weight, width, slant. Files
        // listed here are filed under this shape whatever weight or slant their face reports;
        // others use the face's own.
        m_styleTable = {{"qxReportSchoolRg-Bold.otf", {false, 1, 700, 5, 0}},
                        {"qxReportSchoolRg-BoldItalic.otf", {false, 3, 700, 5, 1}},
                        {"qxReportSchoolRg-Italic.otf", {false, 2, 400, 5, 1}},
                        {"qxReportSchoolRg-Regular.otf", {false, 0, 400, 5, 0}}};
    }

    // fontconfig's application set mirrors the installed files; the system's answers may change with it.
    void syncApplicationFonts() {
        {
            // The inner scope releases the lock before the platform call below.
            std::lock_guard<std::mutex> hold(m_systemAnswersMutex);
            m_systemAnswers.clear();
        }
        std::vector<std::string> paths;
        paths.reserve(m_installed.size());
        for (const auto& entry : m_installed) {
            paths.push_back(entry.first);
        }
        Platform::Typeface::SetApplicationFonts(paths);
    }

    bool installPrivateFontFile(const QXString<char>& path) {
        Typeface face = Platform::Typeface::FromFile(path);
        // Rejected before any table is touched, so a failed install leaves no trace.
        if (!face || face->GlyphCount() <= 0) {
            return false;
        }
        QXString<char> name(face->FamilyName());
        QX_LOG(AppLog::kInfo, "AppFramework", "FontManager", "installPrivateFontFile", "AliasName: " << name);
        const QXString<char> fileName = fontFileNameOf(path);
        auto alias = m_aliasTable.find(fileName);
        if (alias != m_aliasTable.end()) {
            m_familyAliases[name] = alias->second;
            name = alias->second;
        }
        auto& styles = m_families[name];
        const int type = (face->Weight() > 599 ? 1 : 0) + (face->IsItalic() ? 2 : 0);
        QX_LOG(AppLog::kInfo, "AppFramework", "FontManager", "installPrivateFontFile",
               "FontName: " << name << " :: type: " << type);
        QXFontStyle key = fontStyleOfTypeface(*face);
        auto fixed = m_styleTable.find(fileName);
        if (fixed != m_styleTable.end()) {
            key = fixed->second;
        }
        // A later file with the same family and key replaces the face here, while both paths stay
        // in m_installed.
        styles[key] = face;
        m_installed[path] = Installed{face, name, key};
        return true;
    }

    // The path must be installed: the find result is used unchecked, and both callers make sure of
    // it. The caller also has to run syncApplicationFonts afterwards.
    bool uninstallPrivateFontFile(const QXString<char>& path) {
        auto found = m_installed.find(path);
        // Copied, because the erase below destroys the map's own record.
        const Installed installed = found->second;
        m_installed.erase(found);
        // The entry this file was registered under goes, as long as it still names this file's face (another
        // file with the same key may have replaced it since).
        bool removed = false;
        auto family = m_families.find(installed.family);
        if (family != m_families.end()) {
            auto entry = family->second.find(installed.key);
            if (entry != family->second.end() && entry->second == installed.face) {
                family->second.erase(entry);
                removed = true;
            }
        }
        return removed;
    }

    Typeface getPrivateTypeface(const QXString<char>& family, const QXFontStyle& style) const {
        auto found = m_families.find(family);
        // Uninstalling a family's last style leaves an empty map behind, and begin() below needs
        // at least one entry.
        if (found == m_families.end() || found->second.empty()) {
            return nullptr;
        }
        // Without an exact shape the lowest key stands in: a family holding only upright 400 and
        // 700 answers a bold italic request with upright 400, and the system is not asked.
        Typeface pick = found->second.begin()->second;
        for (const auto& entry : found->second) {
            if (entry.first.sameShape(style)) {
                pick = entry.second;
                break;
            }
        }
        return pick && pick->GlyphCount() > 0 ? pick : nullptr;
    }
};

FontManager::FontManager() : m_impl(std::make_unique<_fontManagerImpl>()) {}

// Runs while m_impl still exists, and leaves the platform with an empty application font list if
// anything was installed.
FontManager::~FontManager() {
    UninstallAllFonts();
}

int FontManager::GetFontFiles(const QXString<char>& folder, std::vector<QXString<char>>& files) {
    const size_t before = files.size();
    IDir dir;
    for (const char* pattern : {"*.ttf", "*.TTF", "*.otf"}) {
        dir.filelist(folder, QXString<char>(pattern), files, 0);
    }
    // std::unique drops only neighbouring duplicates, hence the sort. The count is net: a list
    // that held "f/a.ttf" and receives it again with "f/b.otf" grows from 1 to 2, so 1 is
    // returned.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return int(files.size()) - int(before);
}

bool FontManager::InstallFont(const QXString<char>& path) {
    if (m_impl->m_installed.count(path) != 0) {
        return false;
    }
    if (!m_impl->installPrivateFontFile(path)) {
        return false;
    }
    m_impl->syncApplicationFonts();
    return true;
}

// Failures and repeated paths are skipped without stopping the rest; each success synchronises the
// platform on its own.
int FontManager::InstallFonts(const std::vector<QXString<char>>& paths) {
    int installed = 0;
    for (const auto& path : paths) {
        installed += InstallFont(path) ? 1 : 0;
    }
    return installed;
}

bool FontManager::UninstallFont(const QXString<char>& path) {
    if (m_impl->m_installed.count(path) == 0) {
        return false;
    }
    const bool removed = m_impl->uninstallPrivateFontFile(path);
    // Needed even when no style entry was removed, since the path has left m_installed either way.
    m_impl->syncApplicationFonts();
    return removed;
}

void FontManager::UninstallAllFonts() {
    if (m_impl->m_installed.empty()) {
        return;
    }
    // The paths are copied first because each uninstall erases from the map being walked. One
    // synchronisation at the end covers them all.
    std::vector<QXString<char>> paths;
    for (const auto& entry : m_impl->m_installed) {
        paths.push_back(entry.first);
    }
    for (const auto& path : paths) {
        m_impl->uninstallPrivateFontFile(path);
    }
    m_impl->syncApplicationFonts();
}

FontManager::Typeface FontManager::GetTypeface(const QXString<char>& family, bool bold, bool italic) {
    QXFontStyle style;
    // Bold italic gives type 3, weight 700, slant 1 and the default width 5. The shape selects a
    // private face; the type is the key for system answers.
    style.m_type = (bold ? 1 : 0) + (italic ? 2 : 0);
    style.m_weight = bold ? 700 : 400;
    style.m_slant = italic ? 1 : 0;
    if (Typeface own = m_impl->getPrivateTypeface(family, style)) {
        return own;
    }
    // Held to the end of the function: the reference taken below points into the map, which
    // syncApplicationFonts may clear, and a second thread asking for the same family waits for the
    // first answer instead of querying again.
    std::lock_guard<std::mutex> hold(m_impl->m_systemAnswersMutex);
    auto known = m_impl->m_systemAnswers.find(std::make_pair(&family, style.m_type));
    if (known == m_impl->m_systemAnswers.end()) {
        // Stored even when the system returns nothing, so a null answer is also remembered until
        // the next synchronisation.
        _fontManagerImpl::SystemAnswer answer;
        Typeface system = Platform::Typeface::FromName(family, bold, italic);
        if (system) {
            answer.found = strcasecmp(system->FamilyName().c_str(), family.c_str()) == 0 ||
                           fontIsMetricCompatible(family, system->FamilyName());
            answer.face = system;
            if (!answer.found) {
                // Keeps the name the system offered for the log, while the face handed out is
                // Arial: the private one if installed, otherwise the system's.
                answer.substitute = system->FamilyName();
                answer.face = m_impl->getPrivateTypeface("Arial", style);
                if (!answer.face) {
                    answer.face = Platform::Typeface::FromName("Arial", bold, italic);
                }
            }
        }
        known = m_impl->m_systemAnswers.emplace(std::make_pair(family, style.m_type), answer).first;
    }
    const _fontManagerImpl::SystemAnswer& answer = known->second;
    if (answer.face && !answer.found) {
        // Each use of a missing family is logged, as when the system is asked again.
        QX_LOG(AppLog::kInfo, "Graphics", "FontManager", "UseFont",
               "===> FONT NOT FOUND requested='" << family << "' using=" << answer.substitute);
        LOG_REL(AppLog::kInfo, "===> FONT NOT FOUND requested='%s' bold=%d italic=%d  using=%s",
                family.c_str(), int(bold), int(italic), answer.substitute.c_str());
    }
    return answer.face;
}

// Counts distinct style keys among private fonts; system fonts are not included.
int FontManager::GetNumFontsInFamily(const QXString<char>& family) const {
    auto found = m_impl->m_families.find(family);
    return found == m_impl->m_families.end() ? 0 : int(found->second.size());
}

QXString<char> FontManager::ApplicationFontsFolder() {
    const std::string exe = Platform::executablePath();
    const size_t slash = exe.find_last_of('/');
    if (slash == std::string::npos) {
        return QXString<char>();
    }
    // For "/opt/app/bin/run" this gives "/opt/app/bin/../Resources/Fonts"; the ".." stays in the
    // text until realpath resolves it.
    return QXString<char>(exe.substr(0, slash) + "/../Resources/Fonts");
}

bool FontManager::IsInstallablePath(const QXString<char>& path,
                                    const std::vector<QXString<char>>& allowedFolders) {
    char real[PATH_MAX];
    // File and folders are both resolved, so links and ".." are gone before the texts are
    // compared. A path that does not exist fails here.
    if (path.empty() || realpath(path.c_str(), real) == nullptr) {
        return false;
    }
    struct stat info {};
    if (stat(real, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    const std::string file(real);
    for (const auto& folder : allowedFolders) {
        char realFolder[PATH_MAX];
        if (folder.empty() || realpath(folder.c_str(), realFolder) == nullptr) {
            // An empty or absent folder is passed over, and the remaining ones still count.
            continue;
        }
        std::string prefix(realFolder);
        if (prefix != "/") {
            // The closing slash keeps "/a/Fonts" from matching "/a/FontsOld/x.ttf"; the root
            // already ends in one.
            prefix += '/';
        }
        if (file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

bool FontManager::IsInstallablePath(const QXString<char>& path) {
    return IsInstallablePath(
        path, {ApplicationFontsFolder(), QXString<char>(Platform::userCacheDirectory("orrindal"))});
}

} // namespace Orrindal
