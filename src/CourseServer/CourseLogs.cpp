#include "CourseServer/CourseLogs.h"

#include <chrono>
#include <vector>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "CourseServer/CourseState.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLitePreparedStatement.h"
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

std::string columnText(const IVariant& value) {
    if (value.type() == IVariant::kBlob) {
        const ByteString& bytes = value.toBlobRef();
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return std::string(value.toString());
}

// The length of the well-formed UTF-8 sequence at `at` (shortest form, no surrogates, at most U+10FFFF), 0
// when there is none.
size_t utf8Sequence(const unsigned char* at, size_t left) {
    const unsigned char lead = at[0];
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (at[i] & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

} // namespace

std::string CourseLogs::jsonSafe(const std::string& text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8Sequence(bytes + i, text.size() - i);
        const bool control =
            length == 1 && bytes[i] < 0x20 && bytes[i] != '\t' && bytes[i] != '\n' && bytes[i] != '\r';
        if (length == 0 || control) {
            out += kReplacement;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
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
    const auto id = static_cast<uint32_t>(sqlite3_last_insert_rowid(change.connection().handle()));
    change.commit();
    return id;
}
