#pragma once
// The values of one SQL statement, bound as parameters in the order of its
// "?" markers. Every value that comes from outside the program (names,
// paths, titles, host and user names, dates) reaches the database this way
// and never as part of the statement text.
//
// Kinds and their column types:
//  - Int32 / Int64: INT and BIGINT columns. An unsigned 32-bit sentinel such
//    as 0xFFFFFFFF goes in through Int32 and is stored as -1.
//  - Text: bytes of a UTF-8 text for VARCHAR columns (utf8mb4 tables).
//  - Binary: exact bytes for VARBINARY/BLOB columns: names and paths, which
//    on Linux need not be valid UTF-8.
//  - Timestamp: DATETIME columns, bound as an ODBC timestamp.
//  - Null: SQL NULL.
//
// The object copies every value it is given, so the caller's buffers may go
// away before the statement runs. Not thread-safe; one owner.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Date and time of a DATETIME column (same fields as the ODBC timestamp).
struct tagKEL_SQL_TIMESTAMP {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;  // nanoseconds; DATETIME columns keep 0
};

// 1 when the fields form a real calendar date and time of day.
int KEL_SqlIsValidTimestamp(const tagKEL_SQL_TIMESTAMP& ts);

// 1 when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF): what a utf8mb4 text column accepts.
int KEL_SqlIsValidUtf8(std::string_view text);

enum KEL_SqlParamKind : int {
  KEL_SQL_PARAM_NULL = 0,
  KEL_SQL_PARAM_INT32,
  KEL_SQL_PARAM_INT64,
  KEL_SQL_PARAM_TEXT,
  KEL_SQL_PARAM_BINARY,
  KEL_SQL_PARAM_TIMESTAMP,
};

class KEL_SqlParams {
 public:
  struct Value {
    KEL_SqlParamKind kind = KEL_SQL_PARAM_NULL;
    int64_t integer = 0;
    std::string bytes;  // text or binary
    tagKEL_SQL_TIMESTAMP timestamp{};
  };

  KEL_SqlParams() = default;

  // Each adder appends one value and returns the object, so a row reads
  // params.Clear().AddInt32(id).AddBinary(name)...
  KEL_SqlParams& Clear() {
    m_values.clear();
    return *this;
  }
  KEL_SqlParams& AddNull();
  KEL_SqlParams& AddInt32(int32_t value);
  // Stored in a signed INT column: values above 0x7FFFFFFF come back negative
  // and read back through a uint32_t cast unchanged.
  KEL_SqlParams& AddUInt32(uint32_t value) { return AddInt32(static_cast<int32_t>(value)); }
  KEL_SqlParams& AddInt64(int64_t value);
  KEL_SqlParams& AddUInt64(uint64_t value) { return AddInt64(static_cast<int64_t>(value)); }
  KEL_SqlParams& AddText(std::string_view text);
  KEL_SqlParams& AddBinary(std::string_view bytes);
  KEL_SqlParams& AddBinary(const void* data, size_t length);
  KEL_SqlParams& AddTimestamp(const tagKEL_SQL_TIMESTAMP& ts);

  size_t GetCount() const { return m_values.size(); }
  const Value& GetValue(size_t index) const { return m_values[index]; }

 private:
  std::vector<Value> m_values;
};

// Many rows of one statement, kept column by column so that they can be
// bound as parameter arrays and sent in one execution (see
// KEL_SqlRowWriter). Every row has the same number of values; within a
// column the values are NULL or of one kind (Int32 and Int64 mix and count
// as Int64; Text and Binary do not mix).
class KEL_SqlRowBatch {
 public:
  struct Column {
    KEL_SqlParamKind kind = KEL_SQL_PARAM_NULL;  // of its non-NULL values
    std::vector<int64_t> integers;               // Int32/Int64: one per row
    std::vector<tagKEL_SQL_TIMESTAMP> stamps;    // Timestamp: one per row
    std::string bytes;                           // Text/Binary: values end to end
    std::vector<size_t> offsets;                 // Text/Binary: start in `bytes`
    std::vector<int64_t> lengths;                // per row: byte length, -1 NULL
    size_t widest = 0;                           // longest Text/Binary value
  };

  // Appends one row. 0 (and nothing appended) when its value count differs
  // from the first row's or a value does not fit its column's kind.
  int AddRow(const KEL_SqlParams& row);
  void Clear();

  size_t GetRowCount() const { return m_rows; }
  size_t GetColumnCount() const { return m_columns.size(); }
  // Bytes of all Text/Binary values: what the batch weighs on the wire.
  size_t GetByteCount() const { return m_bytes; }
  // Bytes the Text/Binary values take once laid out for binding (each
  // column at the stride of its widest value) with `row` added: one wide
  // value among many narrow ones makes this far more than GetByteCount.
  size_t GetLaidOutBytesWith(const KEL_SqlParams& row) const;
  const Column& GetColumn(size_t index) const { return m_columns[index]; }

 private:
  std::vector<Column> m_columns;
  size_t m_rows = 0;
  size_t m_bytes = 0;
};
