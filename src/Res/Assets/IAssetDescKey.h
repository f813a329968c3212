// IAssetDescKey names an asset by its full name and kind; IAssetDescKeySubset adds one sub-key (one top-level
// part of an asset bag). Keys order the descriptor name cache and the per-thread asset maps, and travel in
// Requests.
#pragma once

#include <set>

#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Text/QXString.h"

class ASupervisorVisitor;
class Request;

class IAssetDescKey {
public:
    IAssetDescKey(const QXString<char>& name, KeyAssetFile::supportedType type);
    // The name is "project.asset"; a missing project gives "asset", a missing asset gives "project.".
    IAssetDescKey(const QXString<char>* project, const QXString<char>* asset,
                  KeyAssetFile::supportedType type);
    IAssetDescKey(const IAssetDescKey&) = default;
    IAssetDescKey& operator=(const IAssetDescKey&) = default;
    virtual ~IAssetDescKey() = default;

    bool operator==(const IAssetDescKey& other) const;
    bool operator!=(const IAssetDescKey& other) const { return !(*this == other); }
    // Names byte by byte as unsigned characters (a prefix first), then types, smaller first.
    bool operator<(const IAssetDescKey& other) const;

    // The name up to its last "."; a name without "." is its own project name.
    void GetProjectName(QXString<char>& out) const;
    static void GetProjectName(const QXString<char>& name, QXString<char>& out);
    static void makeAssetName(const QXString<char>* project, const QXString<char>* asset,
                              QXString<char>& out);

    QXString<char> m_name;
    KeyAssetFile::supportedType m_type;
};

class IAssetDescKeySubset : public IAssetDescKey {
public:
    IAssetDescKeySubset();
    IAssetDescKeySubset(const QXString<char>& name, KeyAssetFile::supportedType type);
    // A part of a run-time asset bag (type 2).
    IAssetDescKeySubset(const QXString<char>& name, const QXString<char>& subKey);
    IAssetDescKeySubset(const IAssetDescKeySubset&) = default;
    IAssetDescKeySubset& operator=(const IAssetDescKeySubset&) = default;
    ~IAssetDescKeySubset() override = default;

    bool operator==(const IAssetDescKeySubset& other) const;
    bool operator!=(const IAssetDescKeySubset& other) const { return !(*this == other); }
    // Visits this key subset and then, when the visitor walks assets, the descriptor it names.
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

    QXString<char> m_subKey;
};

// Request form: the name (string) and the type (unsigned char); a key subset adds its sub-key (string).
Request& operator<<(Request& r, const IAssetDescKey& key);
Request& operator>>(Request& r, IAssetDescKey& key);
Request& operator<<(Request& r, const IAssetDescKeySubset& key);
Request& operator>>(Request& r, IAssetDescKeySubset& key);
