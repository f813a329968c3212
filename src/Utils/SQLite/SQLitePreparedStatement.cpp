/*
 * Compiles one SQL text and moves values between IVariant and SQLite for it. Both constructors
 * prepare first and then count the statement as a user of the handle; finalize() ends the
 * statement before it gives that use back. A round is bind, step, then column or columns while a
 * row is current, and reset before the next round. The other IVariant bind forms end in the one
 * taking a const value, and both columns forms go through column().
 */
#include "Utils/SQLite/SQLitePreparedStatement.h"

#include <sqlite3.h>

#include "Utils/Values/IException.h"
#include "Utils/SQLite/SQLiteConnection.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/Values/VDictionary.h"

SQLitePreparedStatement::SQLitePreparedStatement(const SQLiteConnection& connection,
                                                 const QXString<char>& sql)
    : m_handle(connection.handle()), m_generation(connection.generation()), m_sql(sql) {
    // Must come before addUser: when it throws, the destructor does not run, and a use counted
    // earlier would never be released.
    prepareText();
    m_db = connection.m_db ? connection.m_db : SQLiteDB::getDB(connection.databaseName());
    m_db->addUser(m_handle);
    m_counted = true;
}

SQLitePreparedStatement::SQLitePreparedStatement(const SmartPointer<SQLiteDB>& db, sqlite3* handle,
                                                 int32_t generation, const QXString<char>& sql)
    : m_handle(handle), m_generation(generation), m_db(db), m_sql(sql) {
    prepareText();
    m_db->addUser(m_handle);
    m_counted = true;
}

void SQLitePreparedStatement::prepareText() {
    int rc = SQLITE_MISUSE;
    // The length is passed explicitly and no tail pointer is taken, so just the first statement of
    // the text is compiled.
    if (m_handle)
        rc = sqlite3_prepare_v2(m_handle, m_sql.c_str(), static_cast<int>(m_sql.size()), &m_statement,
                                nullptr);
    if (rc != SQLITE_OK || !m_statement) {
        // No statement at all (an empty text) does not prepare either.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        throw IException(IException::kSQLitePrepare,
                         "SQLitePreparedStatement: Error creating prepared statement: " + m_sql);
    }
}

SQLitePreparedStatement::~SQLitePreparedStatement() {
    finalize();
}

void SQLitePreparedStatement::finalize() {
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    // The flag is cleared with the release, so an explicit finalize() followed by the destructor
    // releases the handle once.
    if (m_counted) {
        m_counted = false;
        m_db->release(m_handle, m_generation);
    }
}

int SQLitePreparedStatement::step() {
    return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE;
}

int SQLitePreparedStatement::reset() {
    // Returns the error of the last step if that failed, so a nonzero code does not mean the reset
    // itself went wrong. Bindings survive until clear_bindings().
    return m_statement ? sqlite3_reset(m_statement) : SQLITE_MISUSE;
}

int SQLitePreparedStatement::clear_bindings() {
    return m_statement ? sqlite3_clear_bindings(m_statement) : SQLITE_MISUSE;
}

int SQLitePreparedStatement::data_count() {
    return m_statement ? sqlite3_data_count(m_statement) : 0;
}

int SQLitePreparedStatement::bind(int index, IVariant& value) {
    // The cast selects the const overload; without it this call would resolve to itself and
    // recurse.
    return bind(index, static_cast<const IVariant&>(value));
}

int SQLitePreparedStatement::bind(int index, IVariant& value, IVariant::IVariantType type) {
    // Converting in place, not in a temporary, matters for texts and blobs: SQLite keeps a pointer
    // into the caller's value after this returns.
    if (type != value.type())
        value.convert(type);
    if (value.type() != type)
        return SQLITE_ERROR; // a type that no value converts to
    return bind(index, static_cast<const IVariant&>(value));
}

int SQLitePreparedStatement::bind(int index, const IVariant& value) {
    if (!m_statement)
        return SQLITE_MISUSE;
    switch (value.type()) {
    case IVariant::kNull:
        return sqlite3_bind_null(m_statement, index);
    case IVariant::kBool:
    case IVariant::kInt16:
    case IVariant::kInt32:
        return sqlite3_bind_int(m_statement, index, value.toInt32());
    case IVariant::kDouble:
    case IVariant::kDate:
    case IVariant::kFloat32:
        return sqlite3_bind_double(m_statement, index, value.toDouble());
    case IVariant::kString: {
        const QXString<char>& text = value.toStringRef();
        // SQLITE_STATIC makes SQLite keep the pointer without copying. The 64-bit form takes the
        // full size, so an oversized text is refused, not cut to an int.
        return sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    case IVariant::kTime:
    case IVariant::kInt64:
        return sqlite3_bind_int64(m_statement, index, value.toInt64());
    case IVariant::kBlob: {
        const ByteString& bytes = value.toBlobRef();
        return sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
    default:
        return SQLITE_ERROR;
    }
}

int SQLitePreparedStatement::bind(const QXString<char>& name, IVariant& value) {
    // The name includes its prefix character, as in ":id". Parameters count from 1, which leaves 0
    // to mean not found.
    const int index = sqlite3_bind_parameter_index(m_statement, name.c_str());
    if (index == 0)
        return SQLITE_ERROR;
    return bind(index, value);
}

int SQLitePreparedStatement::bind(std::vector<IVariant>& values) {
    // Bound texts and blobs point into these elements, so the vector must stay unchanged as long
    // as the bindings are in use.
    for (size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i + 1), values[i]);
    return SQLITE_OK;
}

int SQLitePreparedStatement::bind(int index, uint64_t value) {
    if (!m_statement)
        return SQLITE_MISUSE;
    // The bits are kept, so 2^64 - 1 is stored as -1; a reader gets the original back by casting
    // to unsigned.
    return sqlite3_bind_int64(m_statement, index, static_cast<sqlite3_int64>(value));
}

int SQLitePreparedStatement::setBlobSize(int index, int64_t size) {
    if (!m_statement)
        return SQLITE_MISUSE;
    // Checked before the cast, which would turn -1 into 2^64 - 1.
    if (size < 0)
        return SQLITE_RANGE;
    return sqlite3_bind_zeroblob64(m_statement, index, static_cast<sqlite3_uint64>(size));
}

int SQLitePreparedStatement::column(int i, IVariant& out) {
    if (!m_statement)
        return SQLITE_OK;
    // The stored type decides, not the type once bound: a boolean or 32-bit integer comes back as
    // a 64-bit integer, a date as a double.
    switch (sqlite3_column_type(m_statement, i)) {
    case SQLITE_INTEGER:
        out = IVariant(static_cast<int64_t>(sqlite3_column_int64(m_statement, i)));
        break;
    case SQLITE_FLOAT:
        out = IVariant(sqlite3_column_double(m_statement, i));
        break;
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(m_statement, i);
        // Asked after sqlite3_column_text, so the length is that of the UTF-8 text just returned.
        const int length = sqlite3_column_bytes(m_statement, i);
        QXString<char> value;
        if (text && length > 0)
            value.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
        out = IVariant(value);
        break;
    }
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(m_statement, i);
        const int length = sqlite3_column_bytes(m_statement, i);
        ByteString bytes;
        // SQLite gives a null pointer for a zero-length blob; the result is then an empty blob,
        // not a null value.
        if (data && length > 0)
            bytes.assign(static_cast<const unsigned char*>(data), static_cast<size_t>(length));
        out = IVariant(bytes);
        break;
    }
    default:
        out = IVariant();
        break;
    }
    return SQLITE_OK;
}

int SQLitePreparedStatement::columns(VDictionary& out) {
    // A null statement has 0 columns, so after finalize() the loop does not run.
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(m_statement, i);
        QXString<char> key = name ? QXString<char>(name) : QXString<char>(std::to_string(i));
        // Columns with the same name share one entry and the later one stays: for "SELECT 1 AS a,
        // 2 AS a", a is 2.
        column(i, out[key]);
    }
    return SQLITE_OK;
}

int SQLitePreparedStatement::columns(std::vector<IVariant>& out) {
    const int count = sqlite3_column_count(m_statement);
    // Drops elements left from an earlier, wider row; once finalized, the vector becomes empty.
    out.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        column(i, out[static_cast<size_t>(i)]);
    return SQLITE_OK;
}
