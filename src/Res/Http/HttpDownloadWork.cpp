/*
 * Fixes the order of one download, proxy first and transfer second, and leaves both steps to the
 * subclass.
 */
#include "Res/Http/HttpDownloadWork.h"

#include <exception>

#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

HttpDownloadWork::HttpDownloadWork() : Work(true, 0) {}
HttpDownloadWork::~HttpDownloadWork() = default;

void HttpDownloadWork::start() {
    try {
        // A second start reuses the proxy already chosen unless the flag was cleared in between,
        // as the subclass's done does.
        if (!m_proxyConfigured)
            configureProxy();
        downloadURL(m_url);
    } catch (const IException& e) {
        StringStream ss;
        ss << "Caught IException: " << e.toString();
        m_error = ss.str();
    } catch (const std::exception& e) {
        m_error = QXString<char>("Caught std::exception: ") + e.what();
    } catch (...) {
        m_error = "Caught unknown exception";
    }
}

bool HttpDownloadWork::continueWorking() {
    return Work::continueWorking();
}
