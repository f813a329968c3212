// JavaClassUses: what a class file written by javac tells the builder's messages about one class: its source
// file and, for every reference of its code to a class, a field or a method, the line of the source that
// makes it (from the methods' LineNumberTable). The script machine's containers carry no lines, so the check
// of the course's classes reads them here. Names are given as the converter (tools/classconv.py) gives them
// to the machine: dotted, java.lang as kex.lang, "()" as "(V)". Its try statements are listed too (the
// machine's containers carry no exception handlers). Every count and offset of the file is checked
// against the bytes before it is used; a damaged file is refused with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace coursebuild {

struct JavaClassUses {
    struct Use {
        char kind = 'c'; // 'c' a class, 'f' a field, 'm' a method
        std::string owner;
        std::string name;       // fields and methods
        std::string descriptor; // fields and methods
        std::string method;     // the method whose code makes the reference
        uint32_t line = 0;      // 0 when the code has no line table
    };

    // A try statement of the code (its exception table's entries that start at one place): the script
    // machine's containers carry no exception handlers.
    struct Try {
        std::string method;
        uint32_t line = 0;    // of the try's first instruction; 0 when the code has no line table
        bool catches = false; // a catch clause (an entry naming a class)
        bool finally = false; // a finally clause (an entry for any exception)
    };

    std::string className;  // dotted
    std::string sourceFile; // the SourceFile attribute ("Counter.java"); empty when there is none
    std::vector<Use> uses;  // in the order of the code
    std::vector<Try> tries; // in the order of the code

    // Reads a class file; false with `why` when it is damaged.
    bool read(const std::string& bytes, std::string& why);

    // A class or descriptor name as the converter gives it to the machine.
    static std::string machineName(const std::string& javaName);
    static std::string machineDescriptor(const std::string& javaDescriptor);
};

} // namespace coursebuild
