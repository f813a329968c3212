// Fuzz target for what the automation server's commands read from a client: request bodies read member by
// member (finding one element, all elements, and the rows of a list box), the parameter text of a script
// call, the parts of a script call, element IDs and the report of a script error. Arbitrary bytes must give
// results or no reply, never a crash, a sanitizer report or a read beyond what the body holds.
//
// Input: one settings byte (bits 0-1: what reads the rest: 0 the find-element body, 1 the list-row body, 2
// script text, 3 a script error's report; bit 2 set: the body of text entry instead), then the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Support/FuzzSupport.h"

#include "AppFramework/Communication/Automation/WebDriverCommands.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IVariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t settings = data[0];
    const QXString<char> text(reinterpret_cast<const char*>(data + 1), size - 1);
    WebDriverCommands commands;
    // No main thread answers here: a server that is shutting down makes the row reads return at once (with
    // nothing), and what they posted is dropped after each input.
    static const bool stopped = [] {
        WebDriver::Kill();
        return true;
    }();
    (void)stopped;
    if ((settings & 4) != 0) {
        QXString<char> typed;
        WebDriverCommands::valueTextOf(text, typed);
        return 0;
    }
    switch (settings & 3) {
    case 0: {
        WebDriver::HttpRequest request;
        request.body = text;
        QXString<char> result, message;
        commands.findElementFromJson(request, result, 1, message);
        commands.findElementFromJson(request, result, 2, message);
        break;
    }
    case 1: {
        WebDriver::HttpRequest request;
        request.body = text;
        QXString<char> result, message;
        commands.findElementsFromJson(*WebDriver::theInstance(), request, result,
                                      WebDriverCommands::controlIdOf(text), message);
        IThreadMessage::ProcessQueue();
        break;
    }
    case 2: {
        std::vector<IVariant> params;
        WebDriverCommands::parseParmsFromString(text, params);
        WebDriverCommands::ScriptCall call;
        if (WebDriverCommands::splitScriptCall(text, call))
            WebDriverCommands::parseParmsFromString(call.parameters, params);
        WebDriverCommands::scriptFormOf(text);
        QXString<char> name;
        WebDriverCommands::nameOfCssSelector(text, name);
        WebDriverCommands::rowOf(text);
        break;
    }
    default: {
        QXString<char> message;
        std::vector<WebDriverCommands::StackFrame> frames;
        WebDriverCommands::splitScriptError(text, message, frames);
        break;
    }
    }
    return 0;
}
