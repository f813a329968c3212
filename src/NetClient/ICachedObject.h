// ICachedObject: a server object cached locally per user, seen as a dictionary of named values; what the
// curriculum data store uses. ACachedObjectProxy::initialize installs the factory that makes real proxies
// (CachedObjectProxy); until then (and in tools without a network) the null proxy answers: it loads an empty
// object and refuses to save or commit, so that no save is ever reported that did not happen.
#pragma once

#include "Net/Wire/AuthToken.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

class ICachedObject : public CountedBody {
public:
    ~ICachedObject() override = default;

    // The object as a dictionary of named values. With `cachedOnly` false the local copy is first brought up
    // to date from its sources.
    virtual CountedPointer<VDictionary> load(unsigned int userId, bool cachedOnly) = 0;
    // Sets one named value and marks that name changed.
    virtual void save(unsigned int userId, const QXString<char>& name, const IVariant& value) = 0;
    // Writes the object to the local cache and, when the network is up, uploads the changes: at once on the
    // calling thread when `uploadNow`, otherwise in the background.
    virtual void commit(bool uploadNow) = 0;

    // The factory the cached-object service installs; it returns a new proxy (count 1, adopted by the
    // caller). Not owned; null puts the null proxy back.
    using Factory = ICachedObject* (*)(const AuthToken& token, const QXString<char>& objectName,
                                       const char* interfaceName);
    static void install(Factory factory);
    static Factory installed();

    // A proxy for the object `objectName` of the token's user, from the installed factory.
    static CountedPointer<ICachedObject> create(const AuthToken& token, const QXString<char>& objectName,
                                                const char* interfaceName);
};

// The proxy in use while no cached-object service is installed: load gives an empty object, save and commit
// throw IException code 3072.
class NullCachedObjectProxy : public ICachedObject {
public:
    CountedPointer<VDictionary> load(unsigned int userId, bool cachedOnly) override;
    void save(unsigned int userId, const QXString<char>& name, const IVariant& value) override;
    void commit(bool uploadNow) override;
};
