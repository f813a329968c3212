// Host invocation: argument conversion, the choice among overloads, the notify queue and event handlers.
#include <cstring>
#include <string_view>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptString.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// One parameter code of an argument-type string starting at `at`: a single character, or "L...;" whole.
size_t invokeCodeEnd(std::string_view text, size_t at) {
    if (text[at] == 'L') {
        const size_t semi = text.find(';', at);
        return semi == std::string_view::npos ? text.size() : semi + 1;
    }
    return at + 1;
}

// Counts parameters, not characters: brackets belong to the type that follows them, so "[[IF"
// counts 2. Brackets at the very end with no type behind them count nothing.
unsigned invokeSignatureLen(std::string_view types) {
    unsigned count = 0;
    for (size_t at = 0; at < types.size();) {
        while (at < types.size() && types[at] == '[')
            ++at;
        if (at >= types.size())
            break;
        at = invokeCodeEnd(types, at);
        ++count;
    }
    return count;
}

bool invokeWidens(char from, char to) {
    const char* targets = nullptr;
    switch (from) {
    case 'B':
        targets = "SIJFD";
        break;
    case 'C':
    case 'S':
        targets = "IJFD";
        break;
    case 'I':
        targets = "JFD";
        break;
    case 'J':
        targets = "FD";
        break;
    case 'F':
        targets = "D";
        break;
    default:
        // Booleans, references and arrays have no wider type, and a double is already the widest.
        return false;
    }
    return std::strchr(targets, to) != nullptr;
}

} // namespace

unsigned Interpreter::GetSignatureLen(const QXString<char>* types) {
    return types == nullptr ? 0 : invokeSignatureLen(*types);
}

// Rates how well a candidate fits the given types, two points for a parameter of the same kind and
// one for a widened number. Given "IF", "(IF)V" scores 4, "(JF)V" scores 3 and "(FD)V" scores 2. A
// different number of parameters scores 0.
unsigned Interpreter::SignatureMatchScore(const QXString<char>* given, const QXString<char>* candidate) {
    if (candidate == nullptr)
        return 0;
    // The parameter codes between the parentheses, looked at in place (a call must not allocate).
    std::string_view params = *candidate;
    if (const size_t open = params.find('('); open != std::string_view::npos) {
        const size_t close = params.find(')', open);
        // For "(IF)V" the brackets are at 0 and 3, so two characters from position 1 are kept. A
        // candidate without an opening bracket is taken as a bare list of codes.
        params = params.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
    }
    const unsigned n = GetSignatureLen(given);
    // Two points for each parameter is the highest score there is, so an identical list needs no
    // walk through its codes.
    if (given != nullptr && params == std::string_view(*given))
        return 2 * n;
    if (invokeSignatureLen(params) != n || n == 0)
        return 0;
    unsigned score = 0;
    size_t a = 0, b = 0;
    for (unsigned i = 0; i < n && a < given->size() && b < params.size(); ++i) {
        // Here every "[" is a code of its own.
        const size_t aEnd = invokeCodeEnd(*given, a), bEnd = invokeCodeEnd(params, b);
        // Two class references count as the same kind whatever their class names are. A pair that
        // neither matches nor widens adds nothing, but the remaining codes are still compared.
        const char ga = (*given)[a], pb = params[b];
        if ((ga == 'L' && pb == 'L') || (ga == pb && aEnd - a == 1 && bEnd - b == 1))
            score += 2;
        else if (invokeWidens(ga, pb))
            score += 1;
        a = aEnd;
        b = bEnd;
    }
    return score;
}

// Follows slot 0 of the string object to its character array. A null or unusable handle gives an
// empty text, so the caller cannot tell it from an empty string.
QXString<char> Interpreter::stringText(uint32_t handle) const {
    if (handle == 0 || handle >= m_handleCount)
        return {};
    const JObject* string = m_handles[handle].m_object;
    if (string == nullptr || string->m_words < 1)
        return {};
    const uint32_t chars = string->m_data[0];
    if (chars == 0 || chars >= m_handleCount || m_handles[chars].m_object == nullptr ||
        !m_handles[chars].m_object->m_isArray)
        return {};
    const auto* array = static_cast<const JArray*>(m_handles[chars].m_object);
    if (array->m_bytes == 0 || array->m_data == nullptr)
        return {};
    const char* text = reinterpret_cast<const char*>(array->m_data);
    return scriptstring::forNatives(text, array->m_bytes);
}

IVariant Interpreter::RunMethod(JClass* cls, int objectHandle, const QXString<char>* methodName,
                                const QXString<char>* argTypes, const std::vector<int>& values,
                                bool wantResult) {
    return runMethod(cls, objectHandle, methodName, argTypes, values.data(), values.size(), wantResult);
}

// Picks the overload, lays out a frame with the values in its first locals, runs it and turns its
// result into a variant. It takes no lock, so the machine must already be held. Failures inside
// the run are reported here and come back as an empty variant, as does a missing method.
IVariant Interpreter::runMethod(JClass* cls, int objectHandle, const QXString<char>* methodName,
                                const QXString<char>* argTypes, const int* values, size_t valueCount,
                                bool wantResult) {
    IVariant result;
    if (cls == nullptr)
        return result;
    JMethod* chosen = nullptr;
    JMethod* fallback = nullptr;
    unsigned best = 0;
    for (const nameIndex& entry : cls->m_index) {
        if (entry.first != methodName)
            continue;
        JMethod* candidate = cls->MethodAt(uint32_t(entry.second));
        if (candidate == nullptr)
            continue;
        const bool isStatic = (candidate->m_flags & JMethod::kStatic) != 0;
        // An object handle of 0 means a static call, so static methods are considered only without
        // an object and the others only with one.
        if (isStatic != (objectHandle == 0))
            continue;
        if (fallback == nullptr)
            fallback = candidate;
        // Signatures are compared as pointers here, which is quick for interned ones. Without
        // argument types the first method of that name and kind is taken.
        if (argTypes == nullptr || argTypes->empty() || argTypes == candidate->m_signature) {
            chosen = candidate;
            break;
        }
        const unsigned score = SignatureMatchScore(argTypes, candidate->m_signature);
        // Strictly greater, so the earlier of two equally good overloads wins, and a candidate
        // scoring 0 is left to the fallback.
        if (score > best) {
            best = score;
            chosen = candidate;
        }
    }
    // With no scoring overload the first one of that name and kind runs, with its values passed
    // unconverted.
    JMethod* method = chosen != nullptr ? chosen : fallback;
    if (method == nullptr)
        return result;
    try {
        // The holder keeps the frame until release() below, so an exception while the stack grows
        // does not lose it.
        KeptFrame frame(takeFrame(), FrameGiver{this});
        // A nested run begins at the top of the frame that is current, so it does not overwrite
        // that frame's locals; the outermost run begins at 0.
        frame->m_base = m_currentFrame != nullptr ? m_currentFrame->m_top : 0;
        const uint32_t slots = uint32_t(valueCount) + (objectHandle != 0 ? 1 : 0);
        // Room for the method's own locals or for everything handed over, whichever is more, and
        // at least two words. An object with three values takes four words even if the method
        // declares fewer.
        const uint32_t locals = std::max(method->frameLocals(), std::max<uint32_t>(slots, 2));
        GrowStack(frame->m_base, locals, method->m_maxStack);
        frame->m_top = frame->m_base + locals;
        frame->m_class = method->m_class != nullptr ? method->m_class : cls;
        frame->m_method = method;
        frame->m_maxStack = method->m_maxStack;
        frame->m_code = frame->m_pc = method->m_code;
        uint32_t at = frame->m_base;
        if (objectHandle != 0)
            m_stack[at++] = uint32_t(objectHandle);
        // The object comes first, then one word for each value. Object 7 with the values 3 and 4
        // and five locals gives 7, 3, 4, 0, 0.
        for (size_t i = 0; i < valueCount; ++i)
            m_stack[at++] = uint32_t(values[i]);
        // Locals the caller did not fill start at 0, not at what an earlier frame left there.
        while (at < frame->m_top)
            m_stack[at++] = 0;
        frame->m_prev = m_currentFrame;
        // From here on the frame belongs to the chain: the normal end below gives it back, and a
        // failure leaves it to reportError, which empties the chain.
        m_currentFrame = frame.release();
        JFrame* entry = m_currentFrame;
        const bool native = (method->m_flags & JMethod::kNative) != 0;
        int code = kReturnVoid;
        if (native) {
            // The return type is the character after the closing bracket, so "(I)J" gives J. A
            // method without a signature counts as returning nothing.
            const char r =
                method->m_signature != nullptr && method->m_signature->find(')') != QXString<char>::npos
                    ? (*method->m_signature)[method->m_signature->find(')') + 1]
                    : 'V';
            // Long and double results take two stack words, other results one.
            const uint32_t results = r == 'V' ? 0 : (r == 'J' || r == 'D' ? 2 : 1);
            m_native->CallNative(entry->m_base, method->m_class->m_className, method->m_methodName, m_handles,
                                 results, method->m_signature, method->m_argWords);
            code = r == 'V'                 ? kReturnVoid
                   : r == 'J'               ? kReturnLong
                   : r == 'D'               ? kReturnDouble
                   : r == 'F'               ? kReturnFloat
                   : (r == 'L' || r == '[') ? kReturnReference
                                            : kReturnInt;
        } else if (method->m_codeLength != 0) {
            // A method that is neither native nor has any code runs nothing and counts as
            // returning void.
            code = Interpret(entry);
        }
        // A failed run nested in this one has emptied the chain through reportError, so this frame
        // is no longer current. The pointer is only compared here, and throwing keeps it from
        // being read below.
        if (m_currentFrame != entry)
            throw IException(static_cast<IException::Code>(kScriptFault), "Access Violation");
        if (wantResult && code != kReturnVoid) {
            // Native and interpreted methods alike leave their result at the frame's base, where
            // the first local was.
            const uint32_t first = m_stack[entry->m_base];
            if (code == kReturnFloat) {
                float f;
                std::memcpy(&f, &first, sizeof f);
                result = IVariant(f);
            } else if (code == kReturnReference) {
                // A null reference becomes an empty text, not an empty variant. Objects that are
                // not strings leave the result empty, as their handle is not passed out.
                if (first == 0)
                    result = IVariant(QXString<char>());
                else if (first < m_handleCount && m_handles[first].m_class != nullptr &&
                         m_handles[first].m_class == m_loader.m_stringClass)
                    result = IVariant(stringText(first));
            } else {
                result = IVariant(int(first));
            }
        }
        // The caller's frame is made current before this one is given back, because m_prev must be
        // read while the frame is still ours.
        m_currentFrame = entry->m_prev;
        giveBackFrame(entry);
    } catch (const IException& e) {
        reportError(e.message());
        return IVariant();
    } catch (...) {
        reportError("Access Violation");
        return IVariant();
    }
    return result;
}

// Builds the values and their type codes side by side, appending to types, which the callers pass
// in empty. The arguments 5, 0.5f and "hi" give 5, 1056964608 and a string handle, with the types
// "IFLkex.lang.String;". Making a string may throw, so callers convert inside a try.
std::vector<int> Interpreter::convertArgs(const std::vector<IVariant>& args, QXString<char>& types) {
    std::vector<int> values;
    for (const IVariant& arg : args) {
        switch (arg.type()) {
        case IVariant::kBool:
            values.push_back(arg.toInt32() != 0 ? 1 : 0);
            types += "Z";
            break;
        case IVariant::kChar:
            values.push_back(arg.toInt32());
            types += "C";
            break;
        case IVariant::kInt16:
            values.push_back(arg.toInt32());
            types += "S";
            break;
        case IVariant::kInt32:
            values.push_back(arg.toInt32());
            types += "I";
            break;
        case IVariant::kString:
        case IVariant::kUnstr:
            values.push_back(NewString(arg.toString()));
            types += "Lkex.lang.String;";
            break;
        case IVariant::kFloat32: {
            const float f = arg.toFloat32();
            uint32_t bits;
            // The bits travel as an int and the stack word then holds the float unchanged; a
            // numeric conversion would lose the fraction.
            std::memcpy(&bits, &f, sizeof bits);
            values.push_back(int(bits));
            types += "F";
            break;
        }
        case IVariant::kPointer:
            // Scripts never see the address: they get the number the resource table gives for it,
            // typed as an int.
            values.push_back(m_native->m_resources.getHandle(arg.toIPtr()));
            types += "I";
            break;
        default:
            values.push_back(0);
            break;
        }
    }
    return values;
}

IVariant Interpreter::InvokeMethod(int handle, const QXString<char>* method,
                                   const std::vector<IVariant>& args, bool wantResult) {
    // The lock comes before the conversion, since new strings already go into the handle table.
    QX::MutexLock hold(m_mutex);
    const QXString<char> methodText = method != nullptr ? *method : QXString<char>();
    std::vector<int> values;
    QXString<char> types;
    try {
        values = convertArgs(args, types);
    } catch (const IException& e) {
        // Conversion happens before runMethod and its handlers, so its failures have to be
        // reported here.
        reportError("Exception trying to invoke " + methodText + " " + e.message());
        return IVariant();
    } catch (...) {
        reportError("Unknown exception trying to invoke " + methodText);
        return IVariant();
    }
    // The types are interned so that runMethod can match a signature by pointer.
    return myInvokeMethod(handle, method, UniqueString::Get(args.empty() ? QXString<char>("V") : types),
                          values, wantResult);
}

IVariant Interpreter::InvokeStaticMethod(const QXString<char>* className, const QXString<char>* method,
                                         const std::vector<IVariant>& args, bool wantResult) {
    QX::MutexLock hold(m_mutex);
    const QXString<char> classText = className != nullptr ? *className : QXString<char>();
    std::vector<int> values;
    QXString<char> types;
    JClass* cls = nullptr;
    try {
        values = convertArgs(args, types);
        // Object and String are present before the first script class is used.
        m_loader.InitStringClass();
        // The class and those it depends on are loaded before the run, inside the same try, so a
        // loading failure is reported and no script code starts.
        cls = m_loader.LoadClassFile(className, ClsVerList());
        m_loader.LoadDependentClasses(cls, ClsVerList());
    } catch (const IException& e) {
        reportError("Exception trying to invoke " + classText + " " + e.message());
        return IVariant();
    } catch (...) {
        reportError("Unknown exception trying to invoke " + classText);
        return IVariant();
    }
    if (cls == nullptr)
        return IVariant();
    // Object handle 0 restricts the choice to static methods. Without arguments the types are
    // empty, and the first static method of that name is taken.
    return RunMethod(cls, 0, method, UniqueString::Get(types), values, wantResult);
}

// Entry for callers that already hold the machine, such as the sweep running finalizers and
// NotifyObject. It takes converted values and interned types.
IVariant Interpreter::myInvokeMethod(int handle, const QXString<char>* method, const QXString<char>* types,
                                     const std::vector<int>& values, bool wantResult) {
    return invokeOn(handle, method, types, values.data(), values.size(), wantResult);
}

IVariant Interpreter::invokeOn(int handle, const QXString<char>* method, const QXString<char>* types,
                               const int* values, size_t valueCount, bool wantResult) {
    // A handle outside the table or without a class gives an empty variant with no error report.
    // Negative handles are refused before the unsigned comparison.
    if (handle <= 0 || uint32_t(handle) >= m_handleCount || m_handles[handle].m_class == nullptr)
        return IVariant();
    return runMethod(m_handles[handle].m_class, handle, method, types, values, valueCount, wantResult);
}

// Calls a method taking an int, or a string and an int when there is a text. The string is made
// before runMethod is entered, so its failure is caught and reported here.
IVariant Interpreter::myInvokeMethodText(int handle, const QXString<char>* method, const QXString<char>* text,
                                         int arg, bool wantResult) {
    // The values are handed over from here: an event handler's call allocates nothing for them.
    if (text == nullptr)
        return invokeOn(handle, method, UniqueString::Get("I"), &arg, 1, wantResult);
    int string = 0;
    try {
        string = NewString(*text);
    } catch (const IException& e) {
        reportError(e.message());
        return IVariant();
    }
    // The order must agree with the type string below: the text first, then the number.
    const int values[] = {string, arg};
    return invokeOn(handle, method, UniqueString::Get("Lkex.lang.String;I"), values, 2, wantResult);
}

IVariant Interpreter::InvokeMethod(int handle, const QXString<char>* method, const QXString<char>* text,
                                   IVariant arg, bool wantResult) {
    // A pointer is passed as its resource handle, just as convertArgs does.
    const int value =
        arg.type() == IVariant::kPointer ? m_native->m_resources.getHandle(arg.toIPtr()) : arg.toInt32();
    QX::MutexLock hold(m_mutex);
    return myInvokeMethodText(handle, method, text, value, wantResult);
}

IVariant Interpreter::OnEvent(const QXString<char>* handler, IEvent* event, ISceneGraph* graph,
                              const QXString<char>* text) {
    QX::MutexLock hold(m_mutex);
    IVariant result;
    const int object = graph != nullptr ? graph->GetScriptObject() : 0;
    // A graph without a script object, or a machine already killed, ignores the event and gives an
    // empty variant.
    if (object == 0 || m_killed)
        return result;
    const int eventHandle = m_native->m_resources.getHandle(event, ScriptHandles::kEvent);
    result = myInvokeMethodText(object, handler, text, eventHandle, true);
    // The event dies with this call: its handle must not name it afterwards.
    m_native->m_resources.releaseRef(eventHandle);
    // The handler may have set m_killed while it ran. Kill waits until the handler has returned
    // and the event's handle is released.
    if (m_killed)
        Kill();
    return result;
}

// Looks the name up by pointer, so it must be interned. A static method does not count, as
// runMethod would not call it on an object.
bool Interpreter::HasMethod(int handle, const QXString<char>* name) {
    QX::MutexLock hold(m_mutex);
    if (handle <= 0 || uint32_t(handle) >= m_handleCount || m_handles[handle].m_class == nullptr)
        return false;
    for (const nameIndex& entry : m_handles[handle].m_class->m_index)
        if (entry.first == name) {
            const JMethod* method = m_handles[handle].m_class->MethodAt(uint32_t(entry.second));
            return method != nullptr && (method->m_flags & JMethod::kStatic) == 0;
        }
    return false;
}

// The waiting pair is also a root in MarkRoots, which keeps the object from being collected until
// it is notified. Pairs are not checked for duplicates, so one added twice is called twice.
void Interpreter::AddNotifyPair(int handle, const QXString<char>* reason) {
    QX::MutexLock hold(m_mutex);
    m_notifyPairs.emplace_back(handle, reason);
}

void Interpreter::NotifyObject(const QXString<char>* reason, int sceneHandle) {
    QX::MutexLock hold(m_mutex);
    const QXString<char>* loaded = UniqueString::Get("onSceneLoaded");
    const QXString<char>* types = UniqueString::Get("Lcom.orrindal.Scene;");
    for (auto it = m_notifyPairs.begin(); it != m_notifyPairs.end();) {
        // Reasons are compared by pointer, so the one passed here must be the same interned string
        // that AddNotifyPair was given.
        if (it->second != reason) {
            ++it;
            continue;
        }
        // The handle is copied out first because erasing destroys the pair. Removing it before the
        // call means each pair is served once, even if its handler fails.
        const int handle = it->first;
        it = m_notifyPairs.erase(it);
        // A pair with handle 0 is dropped without a call.
        if (handle != 0)
            myInvokeMethod(handle, loaded, types, std::vector<int>{sceneHandle}, false);
        // Once a handler has killed the machine, the remaining pairs are not called; Kill runs
        // after the loop and not in the middle of it.
        if (m_killed)
            break;
    }
    if (m_killed)
        Kill();
}
