/*
 * Turns a target text into a method call on a script object made for that one call. The overloads
 * narrow step by step: a single value becomes an argument list, the target is split into class and
 * method name, and the last overload creates the object, invokes the method and releases the
 * object. Argument text inside the target is cut off by the split and does not reach the method;
 * only the list does.
 */
#include "Supervisor/Scripts/IScriptInvoker.h"

#include "Interp/Api/ScriptObjects.h"
#include "Utils/Text/UniqueString.h"

void IScriptInvoker::InvokeScript(IVariant& result, const QXString<char>& target) {
    InvokeScript(result, target, std::vector<IVariant>());
}

void IScriptInvoker::InvokeScript(IVariant& result, const QXString<char>& target, const IVariant& arg) {
    std::vector<IVariant> args;
    // An empty array therefore acts like null and passes no argument. To hand over an array as one
    // argument, wrap it in another: [[1, 2]] arrives as the single argument [1, 2].
    if (arg.type() == IVariant::kArray)
        args = arg.toVArray();
    else if (!arg.isNull())
        args.push_back(arg);
    InvokeScript(result, target, args);
}

void IScriptInvoker::InvokeScript(IVariant& result, const QXString<char>& target,
                                  const std::vector<IVariant>& args) {
    QXString<char> className;
    QXString<char> methodName;
    SplitClassAndMethod(target, className, methodName);
    InvokeScript(result, UniqueString::Get(className), UniqueString::Get(methodName), args);
}

void IScriptInvoker::InvokeScript(IVariant& result, const QXString<char>* className,
                                  const QXString<char>* methodName, const std::vector<IVariant>& args) {
    ScriptObjects& machine = ScriptObjects::installed();
    // Created outside the try: if this throws, there is no object number to release yet.
    const int object = machine.NewObj(className, false, IVariant(0));
    try {
        result = machine.InvokeMethod(object, methodName, args, true);
    } catch (...) {
        machine.UnregisterObjref(object); // the object must not outlive a failed call either
        throw;
    }
    machine.UnregisterObjref(object);
}

void IScriptInvoker::SplitClassAndMethod(const QXString<char>& target, QXString<char>& className,
                                         QXString<char>& methodName) {
    QXString<char> scratch;
    SplitClassAndMethod(target, className, methodName, scratch, false);
}

void IScriptInvoker::SplitClassAndMethod(const QXString<char>& target, QXString<char>& className,
                                         QXString<char>& methodName, QXString<char>& args, bool keepArgs) {
    // Cutting at the first "(" keeps dots inside the arguments out of the search below:
    // "Tool.run(1.5)" is split as "Tool.run", and "(1.5)" goes to `args` if kept. Otherwise `args`
    // is left as it was.
    const size_t paren = target.find('(');
    const QXString<char> name(paren == QXString<char>::npos ? target
                                                            : QXString<char>(target.substr(0, paren)));
    if (paren != QXString<char>::npos && keepArgs)
        args = QXString<char>(target.substr(paren));
    // The last of either character decides: "a/b.run" gives class "a/b" and method "run", while
    // "v1.2/Tool" ends its search at the "/" and is a class as a whole.
    const size_t dot = name.find_last_of("./");
    if (dot == QXString<char>::npos || name[dot] == '/') {
        className = name;
        methodName.clear();
        return;
    }
    className = QXString<char>(name.substr(0, dot));
    methodName = QXString<char>(name.substr(dot + 1));
}
