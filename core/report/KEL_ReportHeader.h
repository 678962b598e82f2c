#pragma once
// The fields at the head of an analysis report's own report file: the file
// type and version, when and where the run was made (date, time, host,
// user), its title, command, label and comment, its totals and the inputs'
// description and signature. Every report stores them in its own order,
// with its own number types and text widths, and the files it wrote must
// read back the same: so each report lists its fields once, in its order,
// and this piece writes the list and reads the texts back.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

class KEL_ConfigObj;

class KEL_ReportHeader {
 public:
  // A field's value as it is stored: a number of the stored type, a fixed
  // text or a text the report holds.
  using Value = std::variant<int32_t, uint32_t, uint64_t, double, const char*, const std::string*>;
  struct Field {
    const char* name;
    Value value;
  };
  // Adds `fields` in their order. 0 at the first that cannot be added (the
  // rest are left out).
  static int Write(KEL_ConfigObj* state, std::initializer_list<Field> fields);

  // A text read back into `text`, kept within `width` by the report's cut.
  struct Text {
    const char* name;
    std::string* text;
    size_t width;
  };
  using Cut = std::string (*)(const std::string& text, size_t width);
  // Reads each text present through `cut`; a missing one keeps its value.
  static void ReadTexts(const KEL_ConfigObj* state, std::initializer_list<Text> texts, Cut cut);
};
