/*
 * Checks dates and UTF-8 text, collects the typed values of one row, and regroups many such rows
 * into one array per column. A row is filled through the chained adders, then AddRow copies it
 * into the batch, where the first row fixes the number of columns and the first non-NULL value
 * fixes each column's kind. A caller can ask GetLaidOutBytesWith about a row before adding it, and
 * Clear empties the batch for the next round. The adders store values as given; the two checks are
 * separate calls.
 */
#include "platform/sql/KEL_SqlParams.h"

#include <algorithm>

int KEL_SqlIsValidTimestamp(const tagKEL_SQL_TIMESTAMP& ts) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (ts.year < 1000 || ts.year > 9999) return 0;  // the DATETIME range
  if (ts.month < 1 || ts.month > 12) return 0;
  // The month check above must come first, since the month indexes the table here.
  int days = kDays[ts.month - 1];
  // Centuries are leap years only when divisible by 400: 2000 has a 29 February, 1900 does not.
  const bool leap = (ts.year % 4 == 0 && ts.year % 100 != 0) || ts.year % 400 == 0;
  if (ts.month == 2 && leap) days = 29;
  if (ts.day < 1 || ts.day > days) return 0;
  if (ts.hour > 23 || ts.minute > 59 || ts.second > 59) return 0;
  return ts.fraction < 1000000000u ? 1 : 0;
}

int KEL_SqlIsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return 0;  // a continuation byte, an overlong lead (C0, C1) or above F4
    }
    // Must precede the loop, which reads p[i + extra]. With E2 82 as the whole text, 0 + 2 >= 2
    // refuses it.
    if (i + extra >= n) return 0;  // cut short
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return 0;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, F4 90 80 80 to 0x110000
    // and ED A0 80 to the surrogate 0xD800. Two-byte forms need no test, as C2 already starts at
    // 0x80.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return 0;
    i += extra + 1;
  }
  return 1;
}

KEL_SqlParams& KEL_SqlParams::AddNull() {
  // A default Value already has the NULL kind.
  m_values.emplace_back();
  return *this;
}

KEL_SqlParams& KEL_SqlParams::AddInt32(int32_t value) {
  Value& v = m_values.emplace_back();
  v.kind = KEL_SQL_PARAM_INT32;
  v.integer = value;
  return *this;
}

KEL_SqlParams& KEL_SqlParams::AddInt64(int64_t value) {
  Value& v = m_values.emplace_back();
  v.kind = KEL_SQL_PARAM_INT64;
  v.integer = value;
  return *this;
}

KEL_SqlParams& KEL_SqlParams::AddText(std::string_view text) {
  Value& v = m_values.emplace_back();
  v.kind = KEL_SQL_PARAM_TEXT;
  v.bytes.assign(text.data(), text.size());
  return *this;
}

KEL_SqlParams& KEL_SqlParams::AddBinary(std::string_view bytes) {
  Value& v = m_values.emplace_back();
  v.kind = KEL_SQL_PARAM_BINARY;
  v.bytes.assign(bytes.data(), bytes.size());
  return *this;
}

KEL_SqlParams& KEL_SqlParams::AddBinary(const void* data, size_t length) {
  // A null pointer gives an empty binary value, not SQL NULL, whatever the length says.
  return AddBinary(std::string_view(static_cast<const char*>(data), data ? length : 0));
}

KEL_SqlParams& KEL_SqlParams::AddTimestamp(const tagKEL_SQL_TIMESTAMP& ts) {
  Value& v = m_values.emplace_back();
  v.kind = KEL_SQL_PARAM_TIMESTAMP;
  v.timestamp = ts;
  return *this;
}

int KEL_SqlRowBatch::AddRow(const KEL_SqlParams& row) {
  const size_t count = row.GetCount();
  // Only an empty batch may change its column count; with an equal count the columns are reused.
  if (m_rows == 0 && m_columns.size() != count) m_columns.assign(count, Column());
  if (count != m_columns.size()) return 0;
  // Check every value before appending any, so a refused row leaves the
  // batch as it was.
  for (size_t c = 0; c < count; ++c) {
    const KEL_SqlParamKind kind = row.GetValue(c).kind;
    const KEL_SqlParamKind have = m_columns[c].kind;
    if (kind == KEL_SQL_PARAM_NULL || have == KEL_SQL_PARAM_NULL || kind == have) continue;
    const bool ints = (kind == KEL_SQL_PARAM_INT32 || kind == KEL_SQL_PARAM_INT64) &&
                      (have == KEL_SQL_PARAM_INT32 || have == KEL_SQL_PARAM_INT64);
    if (!ints) return 0;
  }
  for (size_t c = 0; c < count; ++c) {
    const KEL_SqlParams::Value& v = row.GetValue(c);
    Column& col = m_columns[c];
    if (v.kind != KEL_SQL_PARAM_NULL) {
      if (col.kind == KEL_SQL_PARAM_NULL) {
        // The first value of a column that held only NULLs: earlier rows
        // get placeholders of the new kind.
        col.kind = v.kind;
        // The lengths of those earlier rows are already -1, so NULL, NULL, 7 becomes integers 0,
        // 0, 7 with lengths -1, -1, 0.
        if (v.kind == KEL_SQL_PARAM_INT32 || v.kind == KEL_SQL_PARAM_INT64)
          col.integers.assign(m_rows, 0);
        else if (v.kind == KEL_SQL_PARAM_TIMESTAMP)
          col.stamps.assign(m_rows, tagKEL_SQL_TIMESTAMP{});
        else
          col.offsets.assign(m_rows, 0);
      } else if (v.kind == KEL_SQL_PARAM_INT64) {
        // Widening needs no conversion, because both integer kinds are stored as int64_t. A later
        // Int32 does not narrow the column again.
        col.kind = KEL_SQL_PARAM_INT64;
      }
    }
    const bool null = v.kind == KEL_SQL_PARAM_NULL;
    // Switches on the column's kind, not the value's, so a NULL still adds a placeholder and every
    // array in use keeps one entry per row.
    switch (col.kind) {
      case KEL_SQL_PARAM_INT32:
      case KEL_SQL_PARAM_INT64:
        col.integers.push_back(null ? 0 : v.integer);
        col.lengths.push_back(null ? -1 : 0);
        break;
      case KEL_SQL_PARAM_TIMESTAMP:
        col.stamps.push_back(null ? tagKEL_SQL_TIMESTAMP{} : v.timestamp);
        col.lengths.push_back(null ? -1 : 0);
        break;
      case KEL_SQL_PARAM_TEXT:
      case KEL_SQL_PARAM_BINARY:
        // Taken before the append, so it is the value's start: "ab", NULL, "cde" give offsets 0,
        // 2, 2, lengths 2, -1, 3 and widest 3.
        col.offsets.push_back(col.bytes.size());
        if (null) {
          col.lengths.push_back(-1);
        } else {
          col.bytes.append(v.bytes);
          col.lengths.push_back(static_cast<int64_t>(v.bytes.size()));
          if (v.bytes.size() > col.widest) col.widest = v.bytes.size();
          m_bytes += v.bytes.size();
        }
        break;
      case KEL_SQL_PARAM_NULL:
        col.lengths.push_back(-1);
        break;
    }
  }
  ++m_rows;
  return 1;
}

size_t KEL_SqlRowBatch::GetLaidOutBytesWith(const KEL_SqlParams& row) const {
  size_t total = 0;
  for (size_t c = 0; c < row.GetCount(); ++c) {
    const KEL_SqlParams::Value& v = row.GetValue(c);
    size_t widest = c < m_columns.size() ? m_columns[c].widest : 0;
    if (v.kind == KEL_SQL_PARAM_TEXT || v.kind == KEL_SQL_PARAM_BINARY)
      widest = std::max(widest, v.bytes.size());
    // Every row, NULLs included, counts at the widest value: 99 rows of 10 bytes plus one of 1000
    // make 100000, not 1990. Integer and timestamp columns add 0.
    total += widest * (m_rows + 1);
  }
  return total;
}

void KEL_SqlRowBatch::Clear() {
  // Keeps the columns' capacity for the next batch of the same statement.
  for (Column& col : m_columns) {
    // Back to NULL, so the next batch may give the column another kind.
    col.kind = KEL_SQL_PARAM_NULL;
    col.integers.clear();
    col.stamps.clear();
    col.bytes.clear();
    col.offsets.clear();
    col.lengths.clear();
    col.widest = 0;
  }
  m_rows = 0;
  m_bytes = 0;
}
