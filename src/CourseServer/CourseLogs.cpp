/*
 * Keeps uploaded logs in the uploaded_logs table of the server's state and lists them in the
 * state's dump. open has to run on a state before add, because it makes the table that add writes
 * to. add stores a log's text byte for byte as a blob; nothing is converted until the dump, whose
 * callback passes each text column through jsonSafe, so the stored bytes stay as they arrived.
 */
#include "CourseServer/CourseLogs.h"

#include <chrono>
#include <vector>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "CourseServer/CourseState.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
#include "Utils/Text/Utf8.h"
#include "Utils/Values/IVariant.h"

#include <sqlite3.h>

namespace {

constexpr const char* kLogsSchema = R"sql(
CREATE TABLE IF NOT EXISTS uploaded_logs (
    id INTEGER PRIMARY KEY,
    received INTEGER NOT NULL,
    sender TEXT NOT NULL,
    host TEXT NOT NULL,
    address TEXT NOT NULL,
    description TEXT NOT NULL,
    domain TEXT NOT NULL,
    content BLOB NOT NULL
);
)sql";

IVariant logText(const std::string& s) {
    return IVariant(QXString<char>(s));
}

// Serves both kinds of column in the table: content comes back as a blob, whose bytes are copied
// by length so that a NUL inside does not end the text, and the others come back as text.
std::string columnText(const IVariant& value) {
    if (value.type() == IVariant::kBlob) {
        const ByteString& bytes = value.toBlobRef();
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return std::string(value.toString());
}

} // namespace

std::string CourseLogs::jsonSafe(const std::string& text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const utf8::Decoded one = utf8::decodeAt(text.data(), text.size(), i);
        // A log may hold lines of several origins: a byte that starts no UTF-8 character is one of the older
        // single-byte form, read through its table.
        const char32_t c =
            one.length != 0 ? one.code : char32_t(utf8::widenByte(static_cast<unsigned char>(text[i])));
        // A failed decode has length 0, so the step is forced to 1; without that the loop would
        // never end. For the bytes 41 E9 42, 'A' is decoded, E9 starts no character and is widened
        // on its own, and 'B' is decoded next.
        i += one.length != 0 ? one.length : 1;
        // The test runs on the decoded character, so widened bytes pass through it too. As NUL is
        // replaced here, the c_str() calls in the dump carry the whole text.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out += kReplacement;
        else
            utf8::encode(c, out);
    }
    return out;
}

void CourseLogs::open(CourseState& state) {
    state.ensureSchema(kLogsSchema);
    state.addDumpSection("logs", [](const CourseState& s) {
        json_value* logs = json_array_new(0);
        SmartPointer<SQLiteConnection> db = s.connection();
        CourseState::Statement rows(db->prepare("SELECT id, received, sender, host, address, description, "
                                                "domain, content FROM uploaded_logs ORDER BY id"),
                                    {});
        for (std::vector<IVariant> row; rows.next(row);) {
            // Read once for two members: "size" counts the stored bytes, while "text" can be
            // longer, since one NUL byte counts 1 in the size and becomes three bytes of U+FFFD.
            const std::string content = columnText(row[7]);
            json_value* log = json_object_new(9);
            json_object_push(log, "id", json_integer_new(row[0].toInt64()));
            json_object_push(log, "received", json_integer_new(row[1].toInt64()));
            json_object_push(log, "from", json_string_new(jsonSafe(columnText(row[2])).c_str()));
            json_object_push(log, "host", json_string_new(jsonSafe(columnText(row[3])).c_str()));
            json_object_push(log, "address", json_string_new(jsonSafe(columnText(row[4])).c_str()));
            json_object_push(log, "description", json_string_new(jsonSafe(columnText(row[5])).c_str()));
            json_object_push(log, "domain", json_string_new(jsonSafe(columnText(row[6])).c_str()));
            json_object_push(log, "size", json_integer_new(static_cast<int64_t>(content.size())));
            json_object_push(log, "text", json_string_new(jsonSafe(content).c_str()));
            json_array_push(logs, log);
        }
        return logs;
    });
}

uint32_t CourseLogs::add(CourseState& state, const UploadedLog& log) {
    const int64_t received =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const ByteString content(reinterpret_cast<const unsigned char*>(log.content.data()), log.content.size());
    CourseState::Transaction change(state);
    CourseState::Statement(change.prepare("INSERT INTO uploaded_logs (received, sender, host, address, "
                                          "description, domain, content) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                           {IVariant(static_cast<long long>(received)), logText(log.from), logText(log.host),
                            logText(log.address), logText(log.description), logText(log.domain),
                            IVariant(content)})
        .run();
    // The id column is SQLite's rowid, so this is the new log's id. It has to be read on the
    // transaction's own connection and before another insert there replaces it.
    const auto id = static_cast<uint32_t>(sqlite3_last_insert_rowid(change.connection().handle()));
    change.commit();
    return id;
}
