/*
 * Turns the text of a command into a call on the curriculum engine. OnRun cuts the parameters into
 * tokens, takes the first as the operation and fetches the engine before it compares names, so a
 * command without an engine is refused whatever its operation. ExecuteStartTag has its text cut a
 * second time by startTagArguments, which leaves parentheses in the tokens and trims the closing
 * one itself. Operations on the evaluator come last, behind a null check of their own.
 */
#include "KelvoryShell/ISupervisorTool.h"

#include <vector>

#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

// Empty tokens are dropped, so neighbouring separators count as one: X("a") cut at the characters
// (),=" gives X and a. Blanks are a separator for neither caller and stay in the token.
std::vector<QXString<char>> splitTokens(const QXString<char>& text, const char* separators) {
    std::vector<QXString<char>> tokens;
    Tokenizer<QXString<char>> tokenizer(text, QXString<char>(separators));
    while (!tokenizer.finished()) {
        QXString<char> token = tokenizer();
        if (!token.empty())
            tokens.push_back(std::move(token));
    }
    return tokens;
}

// An argument of "ExecuteStartTag" without the closing parenthesis and the blanks around it.
std::string argumentText(const QXString<char>& token) {
    std::string value(token.c_str());
    // Loops because the parenthesis and blanks may come in any order: " true) " loses the last
    // blank, then the parenthesis, and the search below skips the blank in front, leaving "true".
    while (!value.empty() && (value.back() == ')' || value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    const size_t start = value.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : value.substr(start);
}

// "ExecuteStartTag(first, second[, flag])": the two activity arguments and the flag. The closing parenthesis
// is no value: a call with two arguments passes true, and "true)" counts as "true".
bool startTagArguments(const QXString<char>& text, QXString<char>& first, QXString<char>& second,
                       bool& flag) {
    std::vector<std::string> arguments;
    const std::vector<QXString<char>> tokens = splitTokens(text, ",=\"");
    // Index 0 is skipped because it holds the operation name. ExecuteStartTag("a", "b", true)
    // leaves a, a lone blank, b and " true)" after it; the blank trims to nothing and is dropped,
    // so the arguments are a, b and true.
    for (size_t i = 1; i < tokens.size(); ++i) {
        std::string value = argumentText(tokens[i]);
        if (!value.empty())
            arguments.push_back(std::move(value));
    }
    // On failure the caller's three variables stay as they were. Arguments after the third are
    // ignored.
    if (arguments.size() < 2)
        return false;
    first = QXString<char>(arguments[0]);
    second = QXString<char>(arguments[1]);
    flag = arguments.size() < 3 || IVariant(QXString<char>(arguments[2])).toBool();
    return true;
}

ExtensionDesc_t makeToolDesc() {
    ExtensionDesc_t desc;
    desc.m_kind = 0;
    desc.m_name = "Supervisor";
    desc.m_description = "Supervisor Tool";
    desc.m_vendor = kOrrindalExtensionVendor;
    desc.m_version = 1;
    desc.m_create = &CreateISupervisorTool;
    desc.m_destroy = &DestroyISupervisorTool;
    return desc;
}

} // namespace

bool ISupervisorTool::OnRun(ICommandSGRoutedRequest* request) {
    if (request == nullptr)
        return true;
    const QXString<char>& text = request->m_parameters;
    const std::vector<QXString<char>> tokens = splitTokens(text, "(),=\"");
    const QXString<char> operation = tokens.empty() ? QXString<char>() : tokens[0];
    std::shared_ptr<supapi::SupervisorCalls> supervisor;
    try {
        // The shared pointer is held until OnRun returns, so the engine cannot be destroyed during
        // the call made on it.
        supervisor = supapi::SupervisorCalls::instance();
    } catch (const IException& error) {
        // After shutdown there is no engine: the command is refused here instead of ending the frame.
        QX_LOG(AppLog::kWarning, "Supervisor", "ISupervisorTool", "OnRun",
               "No Supervisor for \"" << text << "\": " << error.toString());
        return false;
    }
    if (!supervisor)
        return false;
    if (operation == "CompleteCurrentActivity") {
        supervisor->CompleteCurrentActivity(true);
        return true;
    }
    if (operation == "RunDefaultActivity") {
        supervisor->RunDefaultActivity();
        return true;
    }
    if (operation == "ExecuteActivity") {
        if (tokens.size() < 2) {
            QX_LOG(AppLog::kWarning, "Supervisor", "ISupervisorTool", "OnRun",
                   "No activity path in: " << text);
            return false;
        }
        // The path is the second token, so it ends at the next comma, equals sign, quote or
        // parenthesis.
        supervisor->ExecuteNewActivity(tokens[1]);
        return true;
    }
    if (operation == "ExecuteStartTag") {
        QXString<char> first, second;
        bool flag = true;
        if (!startTagArguments(text, first, second, flag)) {
            QX_LOG(AppLog::kWarning, "Supervisor", "ISupervisorTool", "OnRun",
                   "Two arguments needed in: " << text);
            return false;
        }
        supervisor->ExecuteNewActivity(first, second, flag);
        return true;
    }
    if (operation == "RunFirstActivity") {
        supervisor->NI_RunFirstActivity();
        return true;
    }
    // An operation that matches no name above or below also gets here: it reports false without an
    // evaluator, and true with nothing done when there is one.
    supapi::EvaluatorCalls* evaluator = supervisor->GetEvaluator();
    if (evaluator == nullptr)
        return false;
    if (operation == "StartPredictionChecks")
        evaluator->CheckPredictionSoon();
    else if (operation == "CheckPredictionChange")
        evaluator->CheckPredictionChangeAsync();
    return true;
}

const ExtensionDesc_t& ISupervisorToolModule::ToolDesc() {
    static const ExtensionDesc_t desc = makeToolDesc();
    return desc;
}

ISupervisorToolModule::ISupervisorToolModule() : ASingleExtensionModule(ToolDesc()) {}

ISupervisorToolModule& GetSupervisorToolModule() {
    static ISupervisorToolModule module;
    return module;
}

ITool* CreateISupervisorTool(IRuntime* runtime, AExtensionModuleDLL* module) {
    return new ISupervisorTool(runtime, &ISupervisorToolModule::ToolDesc(), module);
}

void DestroyISupervisorTool(void* /*object*/) {}
