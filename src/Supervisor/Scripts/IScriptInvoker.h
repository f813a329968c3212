// IScriptInvoker: calls a script method named by a target, a class name and a method name joined by ".", on
// a fresh object of the class, which is released after the call.
#pragma once

#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"

class IScriptInvoker {
public:
    IScriptInvoker() = delete;

    // Calls the target with no arguments.
    static void InvokeScript(IVariant& result, const QXString<char>& target);
    // A null `arg` passes no argument, an array its elements, anything else itself as the single argument.
    static void InvokeScript(IVariant& result, const QXString<char>& target, const IVariant& arg);
    static void InvokeScript(IVariant& result, const QXString<char>& target,
                             const std::vector<IVariant>& args);
    // The call itself. Exceptions of the script machine reach the caller; the object is released either way.
    static void InvokeScript(IVariant& result, const QXString<char>* className,
                             const QXString<char>* methodName, const std::vector<IVariant>& args);

    // The method is the text after the last "." (none when a "/" comes first from the end, or no "."); the
    // class the text before it (the whole text without a "."). With an argument part "(...)", only the text
    // before the "(" is split, and with `keepArgs` the argument part, parentheses included, goes to `args`.
    static void SplitClassAndMethod(const QXString<char>& target, QXString<char>& className,
                                    QXString<char>& methodName);
    static void SplitClassAndMethod(const QXString<char>& target, QXString<char>& className,
                                    QXString<char>& methodName, QXString<char>& args, bool keepArgs);
};
