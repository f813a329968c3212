// AGenericFactory: a registry, per product class, of factories by type name. Every class of the curriculum
// model (nodes, definitions, evaluation algorithms, criteria, actions) is created from its type name through
// one of these registries, so readers of routing files and streams can rebuild objects from text.
#pragma once

#include <map>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/SmartBody.h"

template <class Product, class FactoryBase> class AGenericFactory : public CountedBody {
public:
    using Registry = std::map<QXString<char>, CountedPointer<FactoryBase>>;

    ~AGenericFactory() override = default;

    // A new object of the factory's class.
    virtual CountedPointer<Product> Create() const = 0;
    // The type name the factory is registered under.
    virtual const char* type() const = 0;

    // Takes over `factory` (created with one reference) and stores it under its type name, replacing and
    // releasing a factory registered there before. Nothing for null.
    static void RegisterFactory(FactoryBase* factory) {
        if (!factory)
            return;
        CountedPointer<FactoryBase> held(factory);
        const QXString<char> name(held->type());
        CountedPointer<FactoryBase> replaced;
        {
            QX::MutexLock hold(sm_registryMutex);
            CountedPointer<FactoryBase>& slot = sm_mNodeFactories[name];
            replaced = std::move(slot);
            slot = std::move(held);
        }
    }

    // A new object of the class registered under `name` (exact, case-sensitive); IException 3
    // "<name> is not a registered factory!" when there is none.
    static CountedPointer<Product> Create(const QXString<char>& name) {
        CountedPointer<FactoryBase> factory;
        {
            QX::MutexLock hold(sm_registryMutex);
            auto found = sm_mNodeFactories.find(name);
            if (found != sm_mNodeFactories.end())
                factory = found->second;
        }
        if (!factory)
            throw IException(IException::kInvalidArgument, name + " is not a registered factory!");
        return factory->Create();
    }

    // Whether a factory is registered under `name`.
    static bool isRegistered(const QXString<char>& name) {
        QX::MutexLock hold(sm_registryMutex);
        return sm_mNodeFactories.count(name) != 0;
    }

    // Empties the registry.
    static void ClearFactories() {
        Registry dropped;
        {
            QX::MutexLock hold(sm_registryMutex);
            dropped.swap(sm_mNodeFactories);
        }
    }

protected:
    AGenericFactory() = default;

private:
    static inline Registry sm_mNodeFactories;
    static inline QX::Mutex sm_registryMutex;
};
