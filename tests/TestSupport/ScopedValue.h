// Gives a variable (usually a process-wide setting) a value for the length of a test and restores the value it
// had before, so that tests leave no setting behind whatever their order:
//     testsupport::ScopedValue packFiles(NetApp::sm_usePackFiles, false);
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

namespace testsupport {

template <typename T>
class ScopedValue {
public:
    ScopedValue(T& variable, std::type_identity_t<T> value)
        : m_variable(variable), m_previous(std::exchange(variable, std::move(value))) {}
    ~ScopedValue() { m_variable = std::move(m_previous); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_variable;
    T m_previous;
};

template <typename T>
class ScopedValue<std::atomic<T>> {
public:
    ScopedValue(std::atomic<T>& variable, T value) : m_variable(variable), m_previous(variable.exchange(value)) {}
    ~ScopedValue() { m_variable.store(m_previous); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    std::atomic<T>& m_variable;
    T m_previous;
};

template <typename T>
ScopedValue(std::atomic<T>&, T) -> ScopedValue<std::atomic<T>>;

} // namespace testsupport
