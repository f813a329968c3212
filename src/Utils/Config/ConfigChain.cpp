/*
 * Merges several configuration files into one set of sections and passes changes on to one of
 * them. Adding, replacing and re-reading members end in rebuildCache, which makes the merged view
 * anew and drops the two remembered write targets. Inserts and erases change the view first and
 * then the target member, so no rebuild is needed to see them. Methods that hold m_mutex call
 * others that take it again, so the lock must let the same thread enter more than once.
 */
#include "Utils/Config/ConfigChain.h"

namespace QX {

namespace {

// addConfig and replaceConfigWithRole both decide by this test; a role not named here, such as 5,
// takes further members without refusing.
bool isSingleMemberRole(ConfigChain::Role role) {
    return role == ConfigChain::ROLE_STATUS || role == ConfigChain::ROLE_DOMAIN ||
           role == ConfigChain::ROLE_USER;
}

} // namespace

ConfigChain::ConfigChainLink::~ConfigChainLink() {
    if (m_owned)
        delete m_config;
}

ConfigChain::ConfigChain() : AConfigFile(true) {
    rebuildCache();
}

ConfigChain::~ConfigChain() {
    QX::MutexLock hold(m_mutex);
    m_roles.clear();
}

bool ConfigChain::insertConfig(AConfigFile* config, bool owned, Role role) {
    return addConfig(config, owned, role, true);
}

bool ConfigChain::appendConfig(AConfigFile* config, bool owned, Role role) {
    return addConfig(config, owned, role, false);
}

bool ConfigChain::addConfig(AConfigFile* config, bool owned, Role role, bool atFront) {
    QX::MutexLock hold(m_mutex);
    // A second link to the same member would delete it twice if both owned it, and a chain holding
    // itself would call its own reread without end.
    if (config == nullptr || config == this || holds(config))
        return false;
    std::list<ConfigChainLink>& links = m_roles[role];
    if (isSingleMemberRole(role) && !links.empty()) {
        // The check above has ruled out that this is a member, so the delete leaves no link
        // pointing at it.
        if (owned)
            delete config;
        return false;
    }
    if (atFront)
        links.emplace_front(config, owned, role);
    else
        links.emplace_back(config, owned, role);
    rebuildCache();
    return true;
}

bool ConfigChain::replaceConfigWithRole(Role role, AConfigFile* config, bool owned) {
    QX::MutexLock hold(m_mutex);
    if (isSingleMemberRole(role)) {
        auto found = m_roles.find(role);
        if (found != m_roles.end()) {
            // Without this test, passing the current member again would delete it when owned and
            // then add the freed pointer. The link keeps its earlier ownership; `owned` is not
            // looked at here.
            if (config != nullptr && !found->second.empty() && found->second.front().config() == config) {
                rebuildCache(); // already the member: kept as it is
                return true;
            }
            m_roles.erase(found); // deletes an owned member
        }
    }
    if (insertConfig(config, owned, role))
        return true;
    rebuildCache(); // the old member is gone even when the new one was refused
    return false;
}

bool ConfigChain::holds(const AConfigFile* config) const {
    for (const auto& [role, links] : m_roles)
        for (const ConfigChainLink& link : links)
            if (link.config() == config)
                return true;
    return false;
}

AConfigFile* ConfigChain::getWritableConfigFile() {
    QX::MutexLock hold(m_mutex);
    return targetFor(ROLE_USER, m_writableConfig);
}

AConfigFile* ConfigChain::getStatusConfigFile() {
    QX::MutexLock hold(m_mutex);
    return targetFor(ROLE_STATUS, m_statusConfig);
}

// Fills the field passed as `cache`, so the search runs once per rebuild. With role 4 preferred
// but members only in roles 3 and 5, the map is walked upwards and the front member of role 3 is
// taken.
AConfigFile* ConfigChain::targetFor(Role preferred, AConfigFile*& cache) {
    if (cache)
        return cache;
    auto found = m_roles.find(preferred);
    if (found != m_roles.end() && !found->second.empty()) {
        cache = found->second.front().config();
        return cache;
    }
    for (const auto& [role, links] : m_roles) {
        if (!links.empty()) {
            cache = links.front().config();
            return cache;
        }
    }
    return this; // not cached: the first member added becomes the target
}

void ConfigChain::insert(const QXString<char>& section, const QXString<char>& key, const IVariant& value) {
    insert(section, key, value, true);
}

void ConfigChain::insert(const QXString<char>& section, const QXString<char>& key, const IVariant& value,
                         bool toWritable) {
    QX::MutexLock hold(m_mutex);
    // Qualified so that only the view changes; an unqualified call would come back to this class's
    // own override and never end.
    AConfigFile::insert(section, key, value);
    AConfigFile* target = toWritable ? getWritableConfigFile() : getStatusConfigFile();
    // Without members the target is the chain, whose view already has the value; calling it again
    // would recurse.
    if (target != this)
        target->insert(section, key, value);
}

void ConfigChain::insert(const QXString<char>& section, const VDictionary& dictionary) {
    QX::MutexLock hold(m_mutex);
    AConfigFile::insert(section, dictionary);
    AConfigFile* target = getWritableConfigFile();
    if (target != this)
        target->insert(section, dictionary);
}

bool ConfigChain::erase(const QXString<char>& section, const QXString<char>& key) {
    return erase(section, key, true);
}

bool ConfigChain::erase(const QXString<char>& section, const QXString<char>& key, bool toWritable) {
    QX::MutexLock hold(m_mutex);
    // The two results are taken separately because a direct || would skip the member once the view
    // had erased something. A value that another member holds for the key stays there and shows
    // again after the next rebuild.
    const bool inView = AConfigFile::erase(section, key);
    AConfigFile* target = toWritable ? getWritableConfigFile() : getStatusConfigFile();
    const bool inMember = target != this && target->erase(section, key);
    return inView || inMember;
}

bool ConfigChain::erase(const QXString<char>& section) {
    QX::MutexLock hold(m_mutex);
    const bool inView = AConfigFile::erase(section);
    AConfigFile* target = getWritableConfigFile();
    const bool inMember = target != this && target->erase(section);
    return inView || inMember;
}

bool ConfigChain::commit() {
    AConfigFile* target = nullptr;
    {
        QX::MutexLock hold(m_mutex);
        m_dirty = false;
        target = getWritableConfigFile();
    }
    // Written outside the chain's lock: the chain is read on other threads meanwhile.
    return target != this && target->commit();
}

void ConfigChain::reread() {
    QX::MutexLock hold(m_mutex);
    // Members come first, since the rebuild copies what they hold in memory and does not read
    // files itself.
    for (auto& [role, links] : m_roles)
        for (ConfigChainLink& link : links)
            link.config()->reread();
    rebuildCache();
}

void ConfigChain::rebuildCache() {
    QX::MutexLock hold(m_mutex);
    // Either pointer may name a member just deleted or no longer at the front; targetFor looks
    // them up again on the next request.
    m_writableConfig = nullptr;
    m_statusConfig = nullptr;
    VSectionMap view;
    // Copying runs from weakest to strongest, so the last write wins. If role 5 sets a key to 1
    // and role 4 sets it to 2, the 1 is copied first and the 2 replaces it.
    for (auto role = m_roles.rbegin(); role != m_roles.rend(); ++role)
        for (auto link = role->second.rbegin(); link != role->second.rend(); ++link)
            for (const auto& [name, section] : link->config()->sections())
                for (const auto& [key, value] : section)
                    view[name][key] = value;
    replaceSections(std::move(view));
}

void ConfigChain::addOrUpdate(const AConfigFile& config) {
    QX::MutexLock hold(m_mutex);
    for (const auto& [name, section] : config.sections())
        addOrUpdate(name, section);
}

// Changes the view alone: a key that no member holds is lost at the next rebuildCache.
void ConfigChain::addOrUpdate(const QXString<char>& section, const VDictionary& dictionary) {
    QX::MutexLock hold(m_mutex);
    for (const auto& [key, value] : dictionary)
        sectionsLocked()[section][key] = value;
}

} // namespace QX
