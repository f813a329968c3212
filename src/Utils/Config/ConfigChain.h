// QX::ConfigChain: the one configuration of the running system, a merged view over member configuration
// files held under numbered roles. A member of a lower role number, and within a role one nearer the front
// of the role's list, wins when two members set the same key. Lookups read the view; changes go into the
// view and into one member, the writable one.
#pragma once

#include <list>
#include <map>

#include "Utils/Config/AConfigFile.h"

namespace QX {

class ConfigChain : public AConfigFile {
public:
    // Roles 1, 3 and 4 hold at most one member; every other number holds any number.
    enum Role : int32_t {
        ROLE_STATUS = 1, // status values in memory only
        ROLE_DOMAIN = 3, // the configuration received for the local network domain, memory only
        ROLE_USER = 4,   // the user's "QX.Ini", the target of every write
        ROLE_SYSTEM = 5, // the platform preferences, then "defaults.ini", read-only
    };

    // One member of a role. Moving a link moves the ownership of its member.
    class ConfigChainLink {
    public:
        ConfigChainLink(AConfigFile* config, bool owned, Role role) noexcept
            : m_config(config), m_owned(owned), m_role(role) {}
        ConfigChainLink(ConfigChainLink&& other) noexcept
            : m_config(other.m_config), m_owned(other.m_owned), m_role(other.m_role) {
            other.m_owned = false;
        }
        ConfigChainLink& operator=(ConfigChainLink&&) = delete;
        // Deletes the member when the link owns it.
        ~ConfigChainLink();

        AConfigFile* config() const noexcept { return m_config; }
        bool owned() const noexcept { return m_owned; }
        Role role() const noexcept { return m_role; }

    private:
        AConfigFile* m_config;
        bool m_owned;
        Role m_role;
    };

    // A writable chain without members; the view is empty.
    ConfigChain();
    // Deletes the owned members (a writable file still dirty writes itself back).
    ~ConfigChain() override;

    // Put a member at the front, or at the back, of its role's list and rebuild the view. False when the
    // role is 1, 3 or 4 and already has a member (an owned newcomer is then deleted at once). False, and
    // nothing deleted, for a null member, the chain itself or a member the chain already holds.
    bool insertConfig(AConfigFile* config, bool owned, Role role);
    bool appendConfig(AConfigFile* config, bool owned, Role role);
    // For roles 1, 3 and 4 first removes the role's member (deleting it when owned); then insertConfig.
    bool replaceConfigWithRole(Role role, AConfigFile* config, bool owned);

    // The member that changes go to: the front member of role 4, else the front member of the lowest role
    // that has members, else the chain itself (no members). Cached until the next rebuild.
    AConfigFile* getWritableConfigFile();
    // The same with role 1 in place of role 4.
    AConfigFile* getStatusConfigFile();

    using AConfigFile::erase;
    using AConfigFile::insert;
    // Set the value in the view (marking it dirty only when it differs), then in the writable member.
    void insert(const QXString<char>& section, const QXString<char>& key, const IVariant& value) override;
    void insert(const QXString<char>& section, const VDictionary& dictionary) override;
    // As the plain form, into the writable member when `toWritable`, else into the status member.
    void insert(const QXString<char>& section, const QXString<char>& key, const IVariant& value,
                bool toWritable);
    // Erase in the view, then in the writable member; true when either erased something.
    bool erase(const QXString<char>& section, const QXString<char>& key) override;
    bool erase(const QXString<char>& section) override;
    bool erase(const QXString<char>& section, const QXString<char>& key, bool toWritable);

    // Clears the view's dirty flag and returns the writable member's commit(); false without members.
    bool commit() override;
    // Re-reads every member (roles ascending, each list front to back), then rebuilds the view.
    void reread() override;
    // Rebuilds the view from empty: roles from the highest number down, each list from back to front, every
    // key copied over what earlier members set. A key gone from every member is gone from the view.
    void rebuildCache();
    // Copy a member's sections, or one section, key by key into the view.
    void addOrUpdate(const AConfigFile& config);
    void addOrUpdate(const QXString<char>& section, const VDictionary& dictionary);

private:
    bool addConfig(AConfigFile* config, bool owned, Role role, bool atFront);
    bool holds(const AConfigFile* config) const;
    AConfigFile* targetFor(Role preferred, AConfigFile*& cache);

    std::map<Role, std::list<ConfigChainLink>> m_roles;
    AConfigFile* m_writableConfig = nullptr;
    AConfigFile* m_statusConfig = nullptr;
};

} // namespace QX
