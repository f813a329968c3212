// IStringCriteria: a rule kept as criteria text and compiled on first use. The compiled tree is kept for all
// later evaluations; a text that does not compile is tried again at the next use.
#pragma once

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Utils/Threads/Mutex.h"

class IStringCriteria : public IAGDecisionCriteria {
public:
    IStringCriteria() : IAGDecisionCriteria("string") {}
    explicit IStringCriteria(const QXString<char>& text) : IAGDecisionCriteria("string"), m_text(text) {}

    // Compiles the text (under the node's own lock, once) and evaluates the tree, holding the store's lock
    // throughout. A text that does not compile throws IException 9218.
    IVariant Evaluate(AGData& data) const override;
    void streamIn(Request& r) const override;
    void streamOut(Request& r) override;
    // The text unchanged; size and assets include the compiled tree (assets compile first).
    void PrintOn(QXString<char>& text) const override;
    unsigned GetSize() const override;
    unsigned GetAssetRequirements(AssetList& list) const override;
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) override;

    // Compiles the text unless it is compiled already; failures are logged, never thrown.
    void validate() const;

    const QXString<char>& text() const noexcept { return m_text; }
    // The compiled tree, empty until a compilation succeeded.
    CountedPointer<IAGDecisionCriteria> compiled() const;

private:
    QXString<char> m_text;
    mutable QX::Mutex m_compileMutex;
    mutable CountedPointer<IAGDecisionCriteria> m_compiled;
};
