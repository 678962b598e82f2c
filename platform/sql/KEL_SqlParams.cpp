#include "platform/sql/KEL_SqlParams.h"

int KEL_SqlIsValidTimestamp(const tagKEL_SQL_TIMESTAMP& ts) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (ts.year < 1000 || ts.year > 9999) return 0;  // the DATETIME range
  if (ts.month < 1 || ts.month > 12) return 0;
  int days = kDays[ts.month - 1];
  const bool leap = (ts.year % 4 == 0 && ts.year % 100 != 0) || ts.year % 400 == 0;
  if (ts.month == 2 && leap) days = 29;
  if (ts.day < 1 || ts.day > days) return 0;
  if (ts.hour > 23 || ts.minute > 59 || ts.second > 59) return 0;
  return ts.fraction < 1000000000u ? 1 : 0;
}

KEL_SqlParams& KEL_SqlParams::AddNull() {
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
  return AddBinary(std::string_view(static_cast<const char*>(data), data ? length : 0));
}

KEL_SqlParams& KEL_SqlParams::AddTimestamp(const tagKEL_SQL_TIMESTAMP& ts) {
  Value& v = m_values.emplace_back();
  v.kind = KEL_SQL_PARAM_TIMESTAMP;
  v.timestamp = ts;
  return *this;
}
