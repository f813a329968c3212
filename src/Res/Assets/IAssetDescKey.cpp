/*
 * Builds, compares and streams the keys that name assets. Both ways of making a key end in one
 * full name plus a type, and equality, ordering, project lookup and the Request operators all work
 * from those two fields. The subset key reuses the base operations and adds its sub-key for
 * equality and streaming.
 */
#include "Res/Assets/IAssetDescKey.h"

#include <algorithm>
#include <cstring>

#include "Net/Wire/Request.h"

IAssetDescKey::IAssetDescKey(const QXString<char>& name, KeyAssetFile::supportedType type)
    : m_name(name), m_type(type) {}

IAssetDescKey::IAssetDescKey(const QXString<char>* project, const QXString<char>* asset,
                             KeyAssetFile::supportedType type)
    : m_type(type) {
    makeAssetName(project, asset, m_name);
}

void IAssetDescKey::makeAssetName(const QXString<char>* project, const QXString<char>* asset,
                                  QXString<char>& out) {
    // The parts are appended, so old content must go first; `out` must therefore not be the same
    // string as `*project` or `*asset`. Project "a.b" and asset "c" give "a.b.c".
    out.clear();
    if (project) {
        out += *project;
        out += '.';
    }
    if (asset)
        out += *asset;
}

bool IAssetDescKey::operator==(const IAssetDescKey& other) const {
    return m_type == other.m_type && m_name == other.m_name;
}

bool IAssetDescKey::operator<(const IAssetDescKey& other) const {
    // Only the shared length is compared as bytes; on a tie the shorter name wins, so "ab" sorts
    // before "abc". The type decides only between equal names.
    const size_t common = std::min(m_name.size(), other.m_name.size());
    const int byBytes = common == 0 ? 0 : std::memcmp(m_name.data(), other.m_name.data(), common);
    if (byBytes != 0)
        return byBytes < 0;
    if (m_name.size() != other.m_name.size())
        return m_name.size() < other.m_name.size();
    return m_type < other.m_type;
}

void IAssetDescKey::GetProjectName(QXString<char>& out) const {
    GetProjectName(m_name, out);
}

void IAssetDescKey::GetProjectName(const QXString<char>& name, QXString<char>& out) {
    // The last dot counts because a project name may itself hold dots: "a.b.c" gives "a.b".
    const size_t dot = name.rfind('.');
    out = dot == QXString<char>::npos ? name : QXString<char>(name.substr(0, dot));
}

IAssetDescKeySubset::IAssetDescKeySubset() : IAssetDescKey(QXString<char>(), KeyAssetFile::kFileBase) {}

IAssetDescKeySubset::IAssetDescKeySubset(const QXString<char>& name, KeyAssetFile::supportedType type)
    : IAssetDescKey(name, type) {}

IAssetDescKeySubset::IAssetDescKeySubset(const QXString<char>& name, const QXString<char>& subKey)
    : IAssetDescKey(name, KeyAssetFile::kAssetBagRuntime), m_subKey(subKey) {}

bool IAssetDescKeySubset::operator==(const IAssetDescKeySubset& other) const {
    return IAssetDescKey::operator==(other) && m_subKey == other.m_subKey;
}

Request& operator<<(Request& r, const IAssetDescKey& key) {
    // The type travels as one byte although the enum is 32 bits wide, so the reader must also
    // extract a single byte, after the name.
    return r << static_cast<const std::string&>(key.m_name) << static_cast<unsigned char>(key.m_type);
}

Request& operator>>(Request& r, IAssetDescKey& key) {
    unsigned char type = 0;
    r >> static_cast<std::string&>(key.m_name) >> type;
    key.m_type = KeyAssetFile::supportedType(type);
    return r;
}

Request& operator<<(Request& r, const IAssetDescKeySubset& key) {
    return r << static_cast<const IAssetDescKey&>(key) << static_cast<const std::string&>(key.m_subKey);
}

Request& operator>>(Request& r, IAssetDescKeySubset& key) {
    return r >> static_cast<IAssetDescKey&>(key) >> static_cast<std::string&>(key.m_subKey);
}
