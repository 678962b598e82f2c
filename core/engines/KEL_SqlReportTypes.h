#pragma once
// The report types that the engines of this library store in the report
// database (see core/reportdb/KEL_SqlReportType.h).

// Registers every one; calling it again changes nothing. 1 when every type
// registered.
int KEL_RegisterSqlReportTypes();
