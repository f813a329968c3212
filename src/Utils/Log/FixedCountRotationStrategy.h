// FixedCountRotationStrategy: rotates a log file into a folder that keeps a fixed number of numbered old
// files, "<folder>/<base name>.<n>.<extension>", the newest numbered 0.
#pragma once

#include <cstdint>

#include "Utils/Log/ILoggerRotationStrategy.h"

class FixedCountRotationStrategy : public ILoggerRotationStrategy {
public:
    // Keeps `count` old files of `fileName` in `folder`, which is created when it is not a directory yet. A
    // count below 1 keeps one file.
    FixedCountRotationStrategy(const QXString<char>& fileName, const QXString<char>& folder, int32_t count);
    ~FixedCountRotationStrategy() override = default;

    // The base's: the negation of the maintenance switch.
    bool performMaintenance() override;
    // Always "<folder>/<base name>.0.<extension>".
    bool calculateNewFilename(const QXString<char>& fileName, QXString<char>& newName) override;
    // When the file numbered 0 exists, deletes the one numbered count - 1 and moves every other one up by
    // one, the oldest first. Always true.
    bool doPreMoveMaintenance(const QXString<char>& fileName, const QXString<char>& newName) override;

    int32_t count() const noexcept { return m_count; }
    const QXString<char>& folder() const noexcept { return m_folder; }

private:
    // The old file numbered `n`.
    QXString<char> numberedName(int32_t n) const;

    int32_t m_count;
    QXString<char> m_folder;
    QXString<char> m_baseName;
    QXString<char> m_extension;
};
