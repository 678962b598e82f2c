/*
 * Shows search rules as rows of controls and reads them back. UpdateWidget copies a rule's
 * operator and values into the controls and UpdateSearchRule writes them to the rule; a null rule
 * or one of another type fails the dynamic_cast at the top of both and ends in WrongRule.
 * Validate, where an editor here defines it, turns down missing or unreadable input and belongs
 * before UpdateSearchRule. The time, date, size and length editors share a base that adds or
 * removes a second value as the operator becomes a range or stops being one. Operators travel as
 * codes in the combo entries' data, never as captions.
 */
#include "gui/editors/KEL_QuorixRuleEditors.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <cstdio>
#include <limits>

#include "core/classify/KEL_SearchRuleClass.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/rules/KEL_SearchRuleAttr.h"
#include "core/rules/KEL_SearchRuleDate.h"
#include "core/rules/KEL_SearchRuleExif.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleLength.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/rules/KEL_SearchRulePattern.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "core/rules/KEL_SearchRuleTime.h"
#include "core/rules/KEL_SearchRuleUser.h"
#include "gui/dialogs/KEL_ExifSelectDlg.h"
#include "gui/editors/KEL_ClsClassTreeDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

// The least height of every control; a larger font grows it.
constexpr int kControlHeight = 24;

// Constructing the layout with the editor as parent installs it as the editor's layout, so the
// editor owns it and nobody deletes it here.
QHBoxLayout* MakeRow(QWidget* editor) {
  auto* layout = new QHBoxLayout(editor);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  return layout;
}

// Returns the widget in its own type, so creation, sizing and assignment fit in one expression. A
// minimum width of 0 leaves the width to the widget itself.
template <class W>
W* Sized(W* widget, int minimumWidth = 0) {
  widget->setMinimumHeight(kControlHeight);
  if (minimumWidth > 0) widget->setMinimumWidth(minimumWidth);
  return widget;
}

// The code is stored as qulonglong because FindCode and CurrentCodeOf read it back with
// toULongLong.
void AddCode(QComboBox* box, const char* caption, unsigned long code) {
  box->addItem(QString::fromUtf8(caption), QVariant::fromValue<qulonglong>(code));
}

// The entry whose code is `code`; -1 when none.
int FindCode(const QComboBox* box, unsigned long code) {
  for (int i = 0; i < box->count(); ++i) {
    if (box->itemData(i).toULongLong() == code) return i;
  }
  // Most editors hand this -1 straight to setCurrentIndex, which clears the choice, and
  // CurrentCodeOf then yields 0. SelectCode treats it as a failure instead.
  return -1;
}

// The code of the current entry; 0 when nothing is chosen.
unsigned long CurrentCodeOf(const QComboBox* box) {
  const int index = box->currentIndex();
  return index < 0 ? 0 : static_cast<unsigned long>(box->itemData(index).toULongLong());
}

// The byte array is kept in a local because constData points into it while the string is being
// built.
std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Compares ranges instead of asking the C library, so the locale has no say and a negative char
// from a UTF-8 sequence is simply not a digit.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The character must have passed IsHexDigit; anything else falls through to the last line and
// gives a meaningless number. For example 'b' gives 1 + 10 = 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads a hexadecimal number as "%lX" does: an optional 0x, then the hex
// digits up to the first other character. Wraps like the unsigned long it
// fills; `digits` gets how many digits were read and `rest` whether other
// characters follow.
uint64_t ReadHex(const std::string& token, size_t* digits, bool* rest) {
  size_t i = 0;
  // The prefix is skipped when a hex digit follows it. A bare "0x" or "0xg" is read as the single
  // digit 0 with the x left over, so `digits` is 1 and `rest` is true.
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') &&
      IsHexDigit(token[2])) {
    i = 2;
  }
  uint64_t value = 0;
  size_t count = 0;
  for (; i < token.size() && IsHexDigit(token[i]); ++i, ++count) {
    // Each digit moves the value up by four bits: "1F" gives 1, then 16 | 15 = 31. After sixteen
    // significant digits the highest ones are shifted out.
    value = (value << 4) | static_cast<uint64_t>(HexValue(token[i]));
  }
  if (digits) *digits = count;
  if (rest) *rest = i < token.size();
  return value;
}

// The blank-separated tokens of a text (any length each).
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t position = 0;
  std::string token;
  while (KEL_GetToken(text.c_str(), &position, &token)) tokens.push_back(token);
  return tokens;
}

// A line edit that asks for room for its whole text.
class FitEdit : public QLineEdit {
 public:
  explicit FitEdit(QWidget* parent) : QLineEdit(parent) {
    // The layout asks for a new size hint when told that the geometry changed; without this the
    // field would keep the width it had for its earlier text.
    connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
  }
  QSize sizeHint() const override {
    const QSize base = QLineEdit::sizeHint();
    // Measured in the current font, with 16 pixels to spare. The ordinary hint stays the lower
    // bound, so short or empty text does not shrink the field.
    const int text = fontMetrics().horizontalAdvance(this->text()) + 16;
    return {std::max(base.width(), text), base.height()};
  }
};

// Indexed by rule type minus one, so the order must follow the rule types 1 to 5.
const char* const kNameLabels[] = {"File Name", "File Path", "Full Name", "Directory Name",
                                   "Name Only"};

}  // namespace

// --- 64-bit spin box -------------------------------------------------------

KEL_SizeSpinBox::KEL_SizeSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
  lineEdit()->setText("0");
  // textEdited reports typing but not setText, so setValue does not come back through here. Text
  // that does not parse leaves m_value at the last good number.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    uint64_t value = 0;
    if (Parse(text, &value)) m_value = value;
  });
  // Leaving the field rewrites the text from the number: "007" becomes "7", and a field left empty
  // shows the last good value again.
  connect(this, &QAbstractSpinBox::editingFinished, this, [this] { setValue(m_value); });
}

// Accepts decimal digits with optional blanks around them. Empty text, other characters and
// numbers above 18446744073709551615 give false, and *value is then left untouched.
bool KEL_SizeSpinBox::Parse(const QString& text, uint64_t* value) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  bool ok = false;
  const qulonglong number = trimmed.toULongLong(&ok, 10);
  if (!ok) return false;
  // toULongLong also takes a leading plus sign; this check turns "+5" away.
  for (QChar c : trimmed) {
    if (!c.isDigit()) return false;
  }
  *value = number;
  return true;
}

// Number and text are brought into step here, also for stepping and after editing. The geometry
// update is needed because sizeHint depends on the text.
void KEL_SizeSpinBox::setValue(uint64_t value) {
  m_value = value;
  lineEdit()->setText(QString::number(static_cast<qulonglong>(value)));
  updateGeometry();
}

// Stops at both ends of the 64-bit range instead of wrapping: 3 stepped by -10 gives 0.
void KEL_SizeSpinBox::stepBy(int steps) {
  uint64_t value = m_value;
  if (steps < 0) {
    // Widened to 64 bits before the sign is changed, because the smallest int has no positive
    // counterpart in int and negating it there would overflow.
    const uint64_t down = static_cast<uint64_t>(-static_cast<int64_t>(steps));
    value = down > value ? 0 : value - down;
  } else {
    const uint64_t up = static_cast<uint64_t>(steps);
    // Compares the room left above the value with the step. Adding first and testing afterwards
    // would already have wrapped.
    value = std::numeric_limits<uint64_t>::max() - value < up ? std::numeric_limits<uint64_t>::max()
                                                              : value + up;
  }
  setValue(value);
}

QAbstractSpinBox::StepEnabled KEL_SizeSpinBox::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (m_value > 0) enabled |= StepDownEnabled;
  if (m_value < std::numeric_limits<uint64_t>::max()) enabled |= StepUpEnabled;
  return enabled;
}

// Empty text is Intermediate so that the user can clear the field before typing a new number.
// Other text that Parse rejects is Invalid, which makes Qt refuse the keystroke.
QValidator::State KEL_SizeSpinBox::validate(QString& input, int&) const {
  if (input.isEmpty()) return QValidator::Intermediate;
  uint64_t value = 0;
  return Parse(input, &value) ? QValidator::Acceptable : QValidator::Invalid;
}

// Qt calls this for text that is not acceptable when editing ends; the last good number takes its
// place.
void KEL_SizeSpinBox::fixup(QString& input) const {
  input = QString::number(static_cast<qulonglong>(m_value));
}

QSize KEL_SizeSpinBox::sizeHint() const {
  // As wide as the widest 32-bit value, wider when the value needs it.
  const QSize base = QAbstractSpinBox::sizeHint();
  const QFontMetrics metrics = fontMetrics();
  const int text = std::max(metrics.horizontalAdvance(lineEdit()->text()),
                            metrics.horizontalAdvance(QStringLiteral("2147483647")));
  // A throwaway spin box with one-digit values in the same font. What its hint has beyond the
  // width of "9" is the room the style needs for buttons, frame and padding, and that is added to
  // the measured text.
  QSpinBox reference;
  reference.setFont(font());
  reference.setRange(0, 9);
  const int frame = reference.sizeHint().width() - metrics.horizontalAdvance(QStringLiteral("9"));
  return {std::max(base.width(), text + frame), base.height()};
}

// The minimum equals the hint, so a narrow row does not squeeze the number out of sight.
QSize KEL_SizeSpinBox::minimumSizeHint() const { return sizeHint(); }

// --- name family -----------------------------------------------------------

KEL_QuorixRuleNameBase::KEL_QuorixRuleNameBase(QWidget* parent, KEL_ContextView context,
                                               unsigned long ruleType, const char* label,
                                               const char* endWith)
    : KEL_QuorixRuleWidget(parent, context, ruleType) {
  // Subclasses differ in the label and in the caption of the last operator; the codes are the same
  // for all of them, so their rules receive the same operator values.
  QHBoxLayout* layout = MakeRow(this);
  m_label = Sized(new QLabel(QString::fromUtf8(label), this), 80);
  m_operator = Sized(new QComboBox(this), 100);
  AddCode(m_operator, "Equals", KEL_RULE_OP_EQ);
  AddCode(m_operator, "Not Equal", KEL_RULE_OP_NE);
  AddCode(m_operator, "Contains", KEL_RULE_OP_CS);
  AddCode(m_operator, "Not Contain", KEL_RULE_OP_NC);
  AddCode(m_operator, "Begins With", KEL_RULE_OP_BW);
  AddCode(m_operator, "Not Begin", KEL_RULE_OP_NB);
  AddCode(m_operator, "Ends With", KEL_RULE_OP_EW);
  AddCode(m_operator, endWith, KEL_RULE_OP_NS);
  m_edit = Sized(new QLineEdit(this));
  // The limit counts UTF-16 units, not the UTF-8 bytes that go to the rule, and it applies to
  // setText as well as to typing.
  m_edit->setMaxLength(256);
  layout->addWidget(m_label, 0);
  layout->addWidget(m_operator, 0);
  layout->addWidget(m_edit, 1);
  // Focus given to the editor as a whole lands in the text field.
  setFocusProxy(m_edit);
}

// Shared test of the name, extension and user editors, which supply just the message.
int KEL_QuorixRuleNameBase::ValidateText(const char* message) {
  if (m_edit->text().isEmpty()) return Refuse(QString::fromUtf8(message));
  return 1;
}

// A rule type outside 1 to 5 gets an empty label, which keeps the index inside kNameLabels. Type
// 3, for example, reads entry 2, "Full Name".
KEL_QuorixRuleName::KEL_QuorixRuleName(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleNameBase(parent, context, ruleType,
                             ruleType >= 1 && ruleType <= 5 ? kNameLabels[ruleType - 1] : "",
                             "Not End Width") {}

int KEL_QuorixRuleName::Validate() {
  return ValidateText("Enter the file name pattern to search for.");
}

int KEL_QuorixRuleName::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* name = dynamic_cast<KEL_SearchRuleName*>(rule);
  if (!name) return WrongRule("KEL_QuorixRuleName");
  name->SetOperator(CurrentCodeOf(m_operator));
  name->SetValue(Utf8(m_edit->text()).c_str());
  return 1;
}

int KEL_QuorixRuleName::UpdateWidget(KEL_SearchRule* rule) {
  auto* name = dynamic_cast<KEL_SearchRuleName*>(rule);
  if (!name) return WrongRule("KEL_QuorixRuleName");
  m_edit->setText(FromUtf8(name->GetValue()));
  m_operator->setCurrentIndex(FindCode(m_operator, name->GetOperator()));
  return 1;
}

KEL_QuorixRuleExt::KEL_QuorixRuleExt(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleNameBase(parent, context, ruleType, "File Extension", "Not End With") {}

int KEL_QuorixRuleExt::Validate() {
  return ValidateText("Enter one or more extensions to search for.");
}

int KEL_QuorixRuleExt::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* ext = dynamic_cast<KEL_SearchRuleExt*>(rule);
  if (!ext) return WrongRule("KEL_QuorixRuleExt");
  ext->SetOperator(CurrentCodeOf(m_operator));
  ext->SetExtData(Utf8(m_edit->text()).c_str());
  return 1;
}

int KEL_QuorixRuleExt::UpdateWidget(KEL_SearchRule* rule) {
  auto* ext = dynamic_cast<KEL_SearchRuleExt*>(rule);
  if (!ext) return WrongRule("KEL_QuorixRuleExt");
  // Every extension whole, however many the rule holds.
  std::string joined;
  for (const std::string& entry : ext->GetEntries()) {
    // The blank goes in front of later entries, so none leads the text: "jpg" and "png" give "jpg
    // png".
    if (!joined.empty()) joined += ' ';
    joined += entry;
  }
  // Must come before setText, which cuts text at the maximum length. The byte count is enough
  // because UTF-8 never needs fewer bytes than UTF-16 needs units. With 300 bytes the limit
  // becomes 300; a short list puts it back to 256.
  m_edit->setMaxLength(std::max(256, static_cast<int>(joined.size())));
  m_edit->setText(FromUtf8(joined));
  m_operator->setCurrentIndex(FindCode(m_operator, ext->GetOperator()));
  return 1;
}

KEL_QuorixRuleUser::KEL_QuorixRuleUser(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleNameBase(parent, context, ruleType, "User Name", "Not End Width") {}

int KEL_QuorixRuleUser::Validate() {
  return ValidateText("Enter the user name pattern to search for.");
}

int KEL_QuorixRuleUser::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* owner = dynamic_cast<KEL_SearchRuleUser*>(rule);
  if (!owner) return WrongRule("KEL_QuorixRuleUser");
  owner->SetOperator(CurrentCodeOf(m_operator));
  owner->SetValue(Utf8(m_edit->text()).c_str());
  return 1;
}

int KEL_QuorixRuleUser::UpdateWidget(KEL_SearchRule* rule) {
  auto* owner = dynamic_cast<KEL_SearchRuleUser*>(rule);
  if (!owner) return WrongRule("KEL_QuorixRuleUser");
  m_edit->setText(FromUtf8(owner->GetValue()));
  m_operator->setCurrentIndex(FindCode(m_operator, owner->GetOperator()));
  return 1;
}

// --- text and HEX pattern --------------------------------------------------

KEL_QuorixRuleText::KEL_QuorixRuleText(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleWidget(parent, context, ruleType) {
  QHBoxLayout* layout = MakeRow(this);
  m_operator = Sized(new QComboBox(this), 170);
  AddCode(m_operator, "Containing Text Pattern", KEL_RULE_OP_CS);
  AddCode(m_operator, "Not Containing Text Pattern", KEL_RULE_OP_NC);
  m_edit = Sized(new QLineEdit(this));
  m_edit->setMaxLength(256);
  layout->addWidget(m_operator, 0);
  layout->addWidget(m_edit, 1);
  setFocusProxy(m_edit);
}

int KEL_QuorixRuleText::Validate() {
  if (m_edit->text().isEmpty()) return Refuse("Enter the text to search for.");
  return 1;
}

int KEL_QuorixRuleText::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* text = dynamic_cast<KEL_SearchRuleText*>(rule);
  if (!text) return WrongRule("KEL_QuorixRuleText");
  text->SetOperator(CurrentCodeOf(m_operator));
  text->SetText(Utf8(m_edit->text()).c_str());  // the case as typed
  return 1;
}

int KEL_QuorixRuleText::UpdateWidget(KEL_SearchRule* rule) {
  auto* text = dynamic_cast<KEL_SearchRuleText*>(rule);
  if (!text) return WrongRule("KEL_QuorixRuleText");
  m_operator->setCurrentIndex(FindCode(m_operator, text->GetOperator()));
  m_edit->setText(QString::fromUtf8(text->GetText()));
  return 1;
}

KEL_QuorixRulePattern::KEL_QuorixRulePattern(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleWidget(parent, context, ruleType) {
  QHBoxLayout* layout = MakeRow(this);
  m_operator = Sized(new QComboBox(this), 160);
  AddCode(m_operator, "Containing HEX Pattern", KEL_RULE_OP_EQ);
  AddCode(m_operator, "Not Containing HEX Pattern", KEL_RULE_OP_NE);
  m_edit = Sized(new QLineEdit(this));
  m_edit->setMaxLength(256);
  m_position = Sized(new QSpinBox(this));
  // The upper end is the largest int, as QSpinBox holds an int.
  m_position->setRange(0, 2147483647);
  m_position->setPrefix("At Position: ");
  m_position->setValue(0);
  layout->addWidget(m_operator, 0);
  layout->addWidget(m_edit, 1);
  layout->addWidget(m_position, 0);
  setFocusProxy(m_edit);
}

// Turns each blank-separated token into one byte: "4A 0x0d" gives the two bytes 4A and 0D. On
// failure `bad`, when given, names the first unreadable token and `bytes` holds just what came
// before it, so callers must not use it.
int KEL_QuorixRulePattern::ParsePattern(const std::string& text, std::string* bytes,
                                        std::string* bad) {
  bytes->clear();
  for (const std::string& token : Tokens(text)) {
    size_t digits = 0;
    bool rest = false;
    const uint64_t value = ReadHex(token, &digits, &rest);
    // The first test catches tokens such as "zz" that hold no hex digit at the start, the second
    // those such as "4G" that end in something else.
    if (digits == 0 || rest) {
      if (bad) *bad = token;
      return 0;
    }
    bytes->push_back(static_cast<char>(value & 0xFF));
  }
  return 1;
}

int KEL_QuorixRulePattern::Validate() {
  const QString text = m_edit->text();
  if (text.isEmpty()) return Refuse("Enter the HEX pattern to search for.");
  std::string bytes;
  std::string bad;
  // Parsed here just for the verdict; the bytes are dropped and UpdateSearchRule parses the text
  // again.
  if (!ParsePattern(Utf8(text), &bytes, &bad)) {
    return Refuse(QString("%1 is not a hexadecimal number. Enter the HEX pattern as hexadecimal "
                          "byte values separated by blanks.")
                      .arg(FromUtf8(bad)));
  }
  return 1;
}

int KEL_QuorixRulePattern::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* pattern = dynamic_cast<KEL_SearchRulePattern*>(rule);
  if (!pattern) return WrongRule("KEL_QuorixRulePattern");
  std::string bytes;
  std::string bad;
  if (!ParsePattern(Utf8(m_edit->text()), &bytes, &bad)) {
    // Validate refuses this before the dialog closes; a direct caller gets
    // the same message and an unchanged rule.
    return Refuse(QString("%1 is not a hexadecimal number.").arg(FromUtf8(bad)));
  }
  pattern->SetOperator(CurrentCodeOf(m_operator));
  // Bytes beyond KEL_RULE_PATTERN_MAX are left out, so the rule is never handed more than that
  // many.
  pattern->SetPattern(reinterpret_cast<const unsigned char*>(bytes.data()),
                      std::min(bytes.size(), KEL_RULE_PATTERN_MAX));
  pattern->SetPos(static_cast<uint64_t>(m_position->value()));
  return 1;
}

int KEL_QuorixRulePattern::UpdateWidget(KEL_SearchRule* rule) {
  auto* pattern = dynamic_cast<KEL_SearchRulePattern*>(rule);
  if (!pattern) return WrongRule("KEL_QuorixRulePattern");
  m_operator->setCurrentIndex(FindCode(m_operator, pattern->GetOperator()));
  QString text;
  for (unsigned char byte : pattern->GetPattern()) {
    if (!text.isEmpty()) text += ' ';
    // Two digits for each byte, so 10 becomes "0A", and with the blank between them ParsePattern
    // reads the same bytes back.
    text += QString::asprintf("%.2X", byte);
  }
  m_edit->setText(text);
  const uint64_t pos = pattern->GetPos();
  // The rule's position is 64 bits wide. It is compared before the cast, so a larger one shows as
  // the maximum instead of turning into some other int.
  m_position->setValue(pos > 2147483647u ? 2147483647 : static_cast<int>(pos));
  return 1;
}

// --- operator and value editors ------------------------------------------------

KEL_QuorixRuleRangeBase::KEL_QuorixRuleRangeBase(QWidget* parent, KEL_ContextView context,
                                                 unsigned long ruleType)
    : KEL_QuorixRuleWidget(parent, context, ruleType) {
  m_layout = MakeRow(this);
}

// Has to be called from the subclass constructor and not from this base's own, because it calls
// CreateValue, which the subclass supplies. `count` and `unitCount` must match the arrays passed
// in.
void KEL_QuorixRuleRangeBase::Build(const Entry* entries, int count, int operatorWidth,
                                    int operatorStretch, const char* const* units, int unitCount) {
  // Makes OperatorChanged return at once while the row is incomplete, since it uses m_value, which
  // is created further down.
  m_filling = 1;
  m_operator = Sized(new QComboBox(this), operatorWidth);
  for (int i = 0; i < count; ++i) AddCode(m_operator, entries[i].caption, entries[i].code);
  // Connected after the entries are in: adding the first entry already changes the current index.
  connect(m_operator, &QComboBox::currentIndexChanged, this,
          &KEL_QuorixRuleRangeBase::OperatorChanged);
  m_value = CreateValue(false);
  // Operator at position 0 and value at 1 are fixed places; OperatorChanged inserts the range
  // controls at 2 and 3, ahead of the units.
  m_layout->addWidget(m_operator, operatorStretch);
  m_layout->addWidget(m_value, 1);
  // The date and length editors pass no units. OperatorChanged therefore tests m_units before
  // using it.
  if (units) {
    m_units = Sized(new QComboBox(this), 70);
    for (int i = 0; i < unitCount; ++i) m_units->addItem(units[i]);
    m_layout->addWidget(m_units, 0);
  }
  setFocusProxy(m_operator);
  m_filling = 0;
}

// Also -1 for a widget that is not in the row.
int KEL_QuorixRuleRangeBase::LayoutIndexOf(QWidget* widget) const {
  return widget ? m_layout->indexOf(widget) : -1;
}

unsigned long KEL_QuorixRuleRangeBase::CurrentCode() const { return CurrentCodeOf(m_operator); }

// Brings the row into line with the chosen operator. The argument is ignored and the current entry
// is read instead, so direct calls can pass any index.
void KEL_QuorixRuleRangeBase::OperatorChanged(int) {
  if (m_filling) return;
  const unsigned long code = CurrentCode();
  const bool range = code == KEL_RULE_OP_IN || code == KEL_RULE_OP_NI;
  // Relies on the period codes lying in one unbroken run from KEL_RULE_OP_TODAY to
  // KEL_RULE_OP_YEAR. A period needs no number, so value and units are greyed out but keep what
  // they show.
  const bool period = code >= KEL_RULE_OP_TODAY && code <= KEL_RULE_OP_YEAR;
  m_value->setEnabled(!period);
  if (m_units) m_units->setEnabled(!period);
  if (range) {
    // Changing between In Range and Out Of Range finds the second value already there and keeps it
    // with its contents.
    if (!m_value2) {
      m_to = new QLabel("To:", this);
      m_to->setAlignment(Qt::AlignCenter);
      m_to->setMinimumHeight(kControlHeight);
      // Inserted, not appended, so that units stay at the end: operator, value, "To:", second
      // value, units.
      m_layout->insertWidget(2, m_to, 0);
      m_value2 = CreateValue(true);
      m_layout->insertWidget(3, m_value2, 1);
    }
    return;
  }
  if (m_value2) {
    m_layout->removeWidget(m_to);
    m_layout->removeWidget(m_value2);
    delete m_to;
    delete m_value2;
    // A null m_value2 is how the rest of the code knows that no range is shown, so the pointers
    // must be cleared together with the widgets.
    m_to = nullptr;
    m_value2 = nullptr;
  }
}

// Returns 0 and leaves the row alone when this editor does not offer the code. UpdateWidget has to
// call it before filling in values, because the second value of a range exists only once
// OperatorChanged has run.
int KEL_QuorixRuleRangeBase::SelectCode(unsigned long code) {
  const int index = FindCode(m_operator, code);
  if (index < 0) return 0;
  m_operator->setCurrentIndex(index);
  OperatorChanged(index);  // also when the entry was current already
  return 1;
}

namespace {

QSpinBox* NumberBox(QWidget* parent, int maximum, int initial, const char* suffix) {
  auto* box = Sized(new QSpinBox(parent));
  // The range must be set before the value: a new QSpinBox stops at 99, so an initial 255 would be
  // cut to 99.
  box->setRange(0, maximum);
  if (suffix) box->setSuffix(suffix);
  box->setValue(initial);
  return box;
}

// The control must be a QSpinBox, as made by NumberBox; the cast is not checked. The range starts
// at 0, so the conversion to unsigned loses nothing.
uint32_t SpinValue(QWidget* control) {
  auto* box = static_cast<QSpinBox*>(control);
  // Takes over text that is still being typed, so the number read is the one the user sees.
  box->interpretText();
  return static_cast<uint32_t>(box->value());
}

// Compared as 64-bit numbers before narrowing. In the time editor, whose maximum is 100000, a
// stored 250000 shows as 100000.
void SetSpin(QWidget* control, uint64_t value) {
  auto* box = static_cast<QSpinBox*>(control);
  box->setValue(value > static_cast<uint64_t>(box->maximum()) ? box->maximum()
                                                              : static_cast<int>(value));
}

// The position in the list is itself the unit number, so "Weeks" is 1. No choice counts as 0.
uint32_t UnitsOf(const QComboBox* box) {
  return box->currentIndex() < 0 ? 0 : static_cast<uint32_t>(box->currentIndex());
}

// A unit number beyond the list leaves the current choice standing.
void SetUnits(QComboBox* box, uint32_t units) {
  if (units < static_cast<uint32_t>(box->count())) box->setCurrentIndex(static_cast<int>(units));
}

// The order of these two lists decides the unit numbers stored in rules; moving an entry would
// change the meaning of rules already saved with them.
const char* const kAgeUnits[] = {"Days", "Weeks", "Months", "Years"};
const char* const kSizeUnits[] = {"Bytes", "KBytes", "MBytes", "GBytes"};

}  // namespace

KEL_QuorixRuleTime::KEL_QuorixRuleTime(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleRangeBase(parent, context, ruleType) {
  static const Entry kEntries[] = {
      {"Today", KEL_RULE_OP_TODAY},     {"During This Week", KEL_RULE_OP_WEEK},
      {"During This Month", KEL_RULE_OP_MONTH}, {"During This Year", KEL_RULE_OP_YEAR},
      {"More Than", KEL_RULE_OP_GT},    {"Less Than", KEL_RULE_OP_LT},
      {"More or Equal", KEL_RULE_OP_GE}, {"Less or Equal", KEL_RULE_OP_LE},
      {"In Range", KEL_RULE_OP_IN},     {"Out Of Range", KEL_RULE_OP_NI},
      {"Equals", KEL_RULE_OP_EQ},       {"Not Equal", KEL_RULE_OP_NE}};
  Build(kEntries, 12, 120, 0, kAgeUnits, 4);
  // "Today" is the entry chosen at the start and is a period, so value and units must begin greyed
  // out. Build raises no operator change that would do it.
  OperatorChanged(0);
}

QWidget* KEL_QuorixRuleTime::CreateValue(bool) { return NumberBox(this, 100000, 0, nullptr); }

int KEL_QuorixRuleTime::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* time = dynamic_cast<KEL_SearchRuleTime*>(rule);
  if (!time) return WrongRule("KEL_QuorixRuleTime");
  const unsigned long code = CurrentCode();
  time->SetOperator(code);
  // The greyed-out controls may still show an earlier entry such as 12 Weeks, so zeros are written
  // for a period and not their contents.
  if (code >= KEL_RULE_OP_TODAY && code <= KEL_RULE_OP_YEAR) {
    time->SetTime1(0);
    time->SetUnits(0);
    return 1;
  }
  time->SetTime1(SpinValue(m_value));
  // The second value exists just while a range operator is chosen; otherwise the rule's second
  // time is not written.
  if (m_value2) time->SetTime2(SpinValue(m_value2));
  time->SetUnits(UnitsOf(m_units));
  return 1;
}

int KEL_QuorixRuleTime::UpdateWidget(KEL_SearchRule* rule) {
  auto* time = dynamic_cast<KEL_SearchRuleTime*>(rule);
  if (!time) return WrongRule("KEL_QuorixRuleTime");
  const unsigned long code = time->GetOperator();
  // Lets through the comparison codes up to KEL_RULE_OP_NE and the periods, and reports codes in
  // the gap between them or above KEL_RULE_OP_YEAR. A code in these bounds that the list lacks is
  // still turned away by SelectCode below.
  if (code > KEL_RULE_OP_YEAR || (code > KEL_RULE_OP_NE && code < KEL_RULE_OP_TODAY)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixRuleTime::UpdateWidget: Unsupported time operator - %ld",
               static_cast<long>(code));
    return 0;
  }
  if (!SelectCode(code)) return 0;
  if (code >= KEL_RULE_OP_TODAY) {
    SetSpin(m_value, 0);
    m_units->setCurrentIndex(0);
    return 1;
  }
  SetSpin(m_value, time->GetTime1());
  if (m_value2) SetSpin(m_value2, time->GetTime2());
  SetUnits(m_units, time->GetUnits());
  return 1;
}

namespace {

// Zero-padded to a fixed width: year 1999, month 3, day 5 gives "1999:03:05", the ten characters
// that ParseDateText requires.
QString DateText(const QDate& date) {
  return QString::asprintf("%.4d:%.2d:%.2d", date.year(), date.month(), date.day());
}

// The date of a "yyyy:mm:dd" text; invalid when it is none.
QDate ParseDateText(const std::string& text) {
  int year = 0;
  int month = 0;
  int day = 0;
  // The length is tested as well because sscanf alone would accept shorter forms such as
  // "1999:3:5". Numbers that form no real date, such as month 13, give an invalid QDate, so
  // callers need just one isValid test.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d:%2d:%2d", &year, &month, &day) != 3) {
    return {};
  }
  return QDate(year, month, day);
}

}  // namespace

KEL_QuorixRuleDate::KEL_QuorixRuleDate(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleRangeBase(parent, context, ruleType) {
  static const Entry kEntries[] = {
      {"More Recent Than", KEL_RULE_OP_GT}, {"Older Than", KEL_RULE_OP_LT},
      {"Recent or Equal", KEL_RULE_OP_GE},  {"Older or Equal", KEL_RULE_OP_LE},
      {"In Range", KEL_RULE_OP_IN},         {"Out Of Range", KEL_RULE_OP_NI},
      {"Equals", KEL_RULE_OP_EQ},           {"Not Equal", KEL_RULE_OP_NE}};
  Build(kEntries, 8, 160, 0, nullptr, 0);
  OperatorChanged(0);
}

// Both ends of a range start at today's date.
QWidget* KEL_QuorixRuleDate::CreateValue(bool) {
  auto* edit = Sized(new QDateEdit(QDate::currentDate(), this));
  edit->setDisplayFormat("dd-MMM-yyyy");
  edit->setCalendarPopup(true);
  return edit;
}

int KEL_QuorixRuleDate::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* date = dynamic_cast<KEL_SearchRuleDate*>(rule);
  if (!date) return WrongRule("KEL_QuorixRuleDate");
  const unsigned long code = CurrentCode();
  date->SetOperator(code);
  // The temporary byte array lives until the call has returned, so the pointer is valid for the
  // length of the call and no longer.
  date->SetTime1(DateText(static_cast<QDateEdit*>(m_value)->date()).toUtf8().constData());
  if ((code == KEL_RULE_OP_IN || code == KEL_RULE_OP_NI) && m_value2) {
    date->SetTime2(DateText(static_cast<QDateEdit*>(m_value2)->date()).toUtf8().constData());
  }
  // Comes last, once operator and dates are in the rule; if it fails, this update reports failure
  // too.
  return date->Init(nullptr, nullptr, nullptr) ? 1 : 0;
}

int KEL_QuorixRuleDate::UpdateWidget(KEL_SearchRule* rule) {
  auto* date = dynamic_cast<KEL_SearchRuleDate*>(rule);
  if (!date) return WrongRule("KEL_QuorixRuleDate");
  if (!SelectCode(date->GetOperator())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixRuleDate::UpdateWidget: Unsupported time operator - %ld",
               static_cast<long>(date->GetOperator()));
    return 0;
  }
  const QDate first = ParseDateText(date->GetTime1());
  // Text that is no date leaves the date already shown in place.
  if (first.isValid()) static_cast<QDateEdit*>(m_value)->setDate(first);
  if (m_value2) {
    const QDate second = ParseDateText(date->GetTime2());
    if (second.isValid()) static_cast<QDateEdit*>(m_value2)->setDate(second);
  }
  return 1;
}

KEL_QuorixRuleSize::KEL_QuorixRuleSize(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleRangeBase(parent, context, ruleType) {
  static const Entry kEntries[] = {
      {"More Than", KEL_RULE_OP_GT},     {"Less Than", KEL_RULE_OP_LT},
      {"More or Equal", KEL_RULE_OP_GE}, {"Less Or Equal", KEL_RULE_OP_LE},
      {"In Range", KEL_RULE_OP_IN},      {"Out Of Range", KEL_RULE_OP_NI},
      {"Equals", KEL_RULE_OP_EQ},        {"Not Equal", KEL_RULE_OP_NE}};
  // The first entry is a plain comparison, so the row as Build leaves it already fits and no
  // OperatorChanged call follows.
  Build(kEntries, 8, 120, 1, kSizeUnits, 4);
}

// Sizes need the full 64 bits, which a QSpinBox cannot hold. The casts to KEL_SizeSpinBox below
// depend on this type.
QWidget* KEL_QuorixRuleSize::CreateValue(bool) { return Sized(new KEL_SizeSpinBox(this)); }

int KEL_QuorixRuleSize::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* size = dynamic_cast<KEL_SearchRuleSize*>(rule);
  if (!size) return WrongRule("KEL_QuorixRuleSize");
  size->SetOperator(CurrentCode());
  // Number and unit go to the rule separately and nothing is multiplied here: 10 MBytes is passed
  // as 10 and unit 2.
  size->SetSize1(static_cast<KEL_SizeSpinBox*>(m_value)->value());
  if (m_value2) size->SetSize2(static_cast<KEL_SizeSpinBox*>(m_value2)->value());
  size->SetUnits(UnitsOf(m_units));
  return 1;
}

int KEL_QuorixRuleSize::UpdateWidget(KEL_SearchRule* rule) {
  auto* size = dynamic_cast<KEL_SearchRuleSize*>(rule);
  if (!size) return WrongRule("KEL_QuorixRuleSize");
  if (!SelectCode(size->GetOperator())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixRuleSize::UpdateWidget: Unsupported size operator - %ld",
               static_cast<long>(size->GetOperator()));
    return 0;
  }
  static_cast<KEL_SizeSpinBox*>(m_value)->setValue(size->GetSize1());
  if (m_value2) static_cast<KEL_SizeSpinBox*>(m_value2)->setValue(size->GetSize2());
  SetUnits(m_units, size->GetUnits());
  return 1;
}

KEL_QuorixRuleLength::KEL_QuorixRuleLength(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleRangeBase(parent, context, ruleType) {
  static const Entry kEntries[] = {
      {"More Than", KEL_RULE_OP_GT},     {"Less Than", KEL_RULE_OP_LT},
      {"More or Equal", KEL_RULE_OP_GE}, {"Less Or Equal", KEL_RULE_OP_LE},
      {"In Range", KEL_RULE_OP_IN},      {"Out Of Range", KEL_RULE_OP_NI},
      {"Equals", KEL_RULE_OP_EQ},        {"Not Equal", KEL_RULE_OP_NE}};
  Build(kEntries, 8, 120, 1, nullptr, 0);
}

// A fresh range reads 255 to 1024 characters, so its two ends start out different and in ascending
// order.
QWidget* KEL_QuorixRuleLength::CreateValue(bool second) {
  return NumberBox(this, 2147483647, second ? 1024 : 255, " Characters");
}

int KEL_QuorixRuleLength::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* length = dynamic_cast<KEL_SearchRuleLength*>(rule);
  if (!length) return WrongRule("KEL_QuorixRuleLength");
  length->SetOperator(CurrentCode());
  length->SetLength1(SpinValue(m_value));
  if (m_value2) length->SetLength2(SpinValue(m_value2));
  return 1;
}

int KEL_QuorixRuleLength::UpdateWidget(KEL_SearchRule* rule) {
  auto* length = dynamic_cast<KEL_SearchRuleLength*>(rule);
  if (!length) return WrongRule("KEL_QuorixRuleLength");
  if (!SelectCode(length->GetOperator())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixRuleLength::UpdateWidget: Unsupported length operator - %ld",
               static_cast<long>(length->GetOperator()));
    return 0;
  }
  SetSpin(m_value, length->GetLength1());
  if (m_value2) SetSpin(m_value2, length->GetLength2());
  return 1;
}

// --- attribute, category and EXIF editors ------------------------------------

namespace {

struct AttrName {
  const char* name;
  unsigned long bit;
};
// The bits are those of the Windows file attributes. The table's order is the order in which
// MaskText lists the names.
const AttrName kAttrNames[] = {
    {"ARCHIVE", 0x20},     {"COMPRESSED", 0x800}, {"ENCRYPTED", 0x4000},
    {"HIDDEN", 0x2},       {"NORMAL", 0x80},      {"OFFLINE", 0x1000},
    {"READONLY", 0x1},     {"REPARSE-POINT", 0x400}, {"SPARSE-FILE", 0x200},
    {"SYSTEM", 0x4},       {"TEMPORARY", 0x100}};

}  // namespace

KEL_QuorixRuleAttr::KEL_QuorixRuleAttr(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleWidget(parent, context, ruleType) {
  QHBoxLayout* layout = MakeRow(this);
  m_operator = Sized(new QComboBox(this), 140);
  AddCode(m_operator, "Having Attributes", KEL_RULE_OP_EQ);
  AddCode(m_operator, "Not Having Attributes", KEL_RULE_OP_NE);
  // For display only; m_mask holds the selection, which is why Validate tests the mask and not
  // this text.
  m_text = Sized(new QLineEdit("Select File Attributes", this));
  m_text->setReadOnly(true);
  m_select = Sized(new KEL_DialogButton(this, "&Select ..."));
  m_select->SetSmallIcon(":/images/quor_file_attr_16px.png");
  layout->addWidget(m_operator, 0);
  layout->addWidget(m_text, 1);
  layout->addWidget(m_select, 0);
  connect(m_select, &QPushButton::clicked, this, &KEL_QuorixRuleAttr::SelectAttributesClicked);
  setFocusProxy(m_operator);
}

// A mask of 0x3 gives "HIDDEN READONLY", in table order and not bit order. Bits without a table
// entry are passed over, and a mask of 0 gives empty text.
std::string KEL_QuorixRuleAttr::MaskText(unsigned long mask) {
  std::string text;
  for (const AttrName& attr : kAttrNames) {
    if (!(mask & attr.bit)) continue;
    if (!text.empty()) text += ' ';
    text += attr.name;
  }
  return text;
}

void KEL_QuorixRuleAttr::SelectAttributesClicked() {
  KEL_AttrSelectDlg dialog(this);
  // The dialog starts from the current mask, so the user changes the selection instead of
  // beginning again. Cancelling leaves mask and text as they were.
  dialog.SetAttributes(m_mask);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.GetAttributes(&m_mask);
  // An emptied selection brings the prompt back.
  m_text->setText(m_mask ? QString::fromStdString(MaskText(m_mask))
                         : QString("Select File Attributes"));
}

int KEL_QuorixRuleAttr::Validate() {
  if (m_mask == 0) return Refuse("Select one or more file attributes.");
  return 1;
}

int KEL_QuorixRuleAttr::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* attr = dynamic_cast<KEL_SearchRuleAttr*>(rule);
  if (!attr) return WrongRule("KEL_QuorixRuleAttr");
  attr->SetOperator(CurrentCodeOf(m_operator));
  attr->SetMask(static_cast<uint32_t>(m_mask));
  return 1;
}

int KEL_QuorixRuleAttr::UpdateWidget(KEL_SearchRule* rule) {
  auto* attr = dynamic_cast<KEL_SearchRuleAttr*>(rule);
  if (!attr) return WrongRule("KEL_QuorixRuleAttr");
  m_operator->setCurrentIndex(FindCode(m_operator, attr->GetOperator()));
  m_mask = attr->GetMask();
  if (m_mask) m_text->setText(QString::fromStdString(MaskText(m_mask)));
  return 1;
}

KEL_QuorixRuleClass::KEL_QuorixRuleClass(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleWidget(parent, context, ruleType) {
  QHBoxLayout* layout = MakeRow(this);
  m_operator = Sized(new QComboBox(this), 120);
  AddCode(m_operator, "Categorized As", KEL_RULE_OP_EQ);
  AddCode(m_operator, "Not Categorized As", KEL_RULE_OP_NE);
  m_text = Sized(new QLineEdit("Select File Category", this));
  m_text->setReadOnly(true);
  m_select = Sized(new KEL_DialogButton(this, "&Select ...", 60));
  m_select->SetSmallIcon(":/images/quor_plugin_16px.png");
  layout->addWidget(m_operator, 0);
  layout->addWidget(m_text, 1);
  layout->addWidget(m_select, 0);
  connect(m_select, &QPushButton::clicked, this, &KEL_QuorixRuleClass::SelectCategoryClicked);
  setFocusProxy(m_operator);
}

void KEL_QuorixRuleClass::SelectCategoryClicked() {
  KEL_ClsClassTreeDlg dialog(this, m_context);
  if (dialog.exec() != QDialog::Accepted) return;
  // Read while the dialog still exists, since the plug-in data belongs to it. GetData works with
  // buffers of kResultSize bytes, so these four members must not be made smaller than that.
  dialog.GetData(m_module, m_group, m_class, m_display);
  m_text->setText(QString::fromUtf8(m_display));
}

int KEL_QuorixRuleClass::Validate() {
  // A plug-in name alone is not enough. A selected group has an empty class name, so either of the
  // two names will do.
  if (!m_module[0] || (!m_group[0] && !m_class[0])) return Refuse("Select a file category");
  return 1;
}

int KEL_QuorixRuleClass::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* category = dynamic_cast<KEL_SearchRuleClass*>(rule);
  if (!category) return WrongRule("KEL_QuorixRuleClass");
  category->SetOperator(CurrentCodeOf(m_operator));
  category->SetModuleName(m_module);
  category->SetGroupName(m_group);
  category->SetClassName(m_class);
  category->SetDisplayName(m_display);
  return 1;
}

int KEL_QuorixRuleClass::UpdateWidget(KEL_SearchRule* rule) {
  auto* category = dynamic_cast<KEL_SearchRuleClass*>(rule);
  if (!category) return WrongRule("KEL_QuorixRuleClass");
  m_operator->setCurrentIndex(FindCode(m_operator, category->GetOperator()));
  // The editor keeps its own copies, so Validate and UpdateSearchRule work on a loaded rule even
  // if the user never opens the selection dialog.
  KEL_StrnCpy(m_module, category->GetModuleName(), sizeof(m_module));
  KEL_StrnCpy(m_group, category->GetGroupName(), sizeof(m_group));
  KEL_StrnCpy(m_class, category->GetClassName(), sizeof(m_class));
  KEL_StrnCpy(m_display, category->GetDisplayName(), sizeof(m_display));
  m_text->setText(QString::fromUtf8(m_display));
  return 1;
}

KEL_QuorixRuleExif::KEL_QuorixRuleExif(QWidget* parent, KEL_ContextView context, unsigned long ruleType)
    : KEL_QuorixRuleWidget(parent, context, ruleType) {
  QHBoxLayout* layout = MakeRow(this);
  m_tag = Sized(new FitEdit(this));
  m_select = Sized(new QToolButton(this));
  m_select->setMinimumWidth(kControlHeight);
  m_select->setIcon(KEL_ImageIcon(":/images/quor_next_16px.png"));
  m_select->setToolTip("Select EXIF Tag ...");
  m_operator = Sized(new QComboBox(this), 100);
  AddCode(m_operator, "Equals", KEL_RULE_OP_EQ);
  AddCode(m_operator, "Not Equal", KEL_RULE_OP_NE);
  AddCode(m_operator, "Contains", KEL_RULE_OP_CS);
  AddCode(m_operator, "Not Contain", KEL_RULE_OP_NC);
  AddCode(m_operator, "Begins With", KEL_RULE_OP_BW);
  AddCode(m_operator, "Not Begin", KEL_RULE_OP_NB);
  AddCode(m_operator, "Ends With", KEL_RULE_OP_EW);
  AddCode(m_operator, "Not End Width", KEL_RULE_OP_NS);
  m_value = Sized(new QLineEdit(this));
  m_value->setMaxLength(256);
  layout->addWidget(m_select, 0);
  layout->addWidget(m_tag, 0);  // as wide as its text; the value takes the rest
  layout->addWidget(m_operator, 0);
  layout->addWidget(m_value, 1);
  connect(m_select, &QToolButton::clicked, this, &KEL_QuorixRuleExif::SelectTag);
  setFocusProxy(m_tag);
}

void KEL_QuorixRuleExif::SelectTag() {
  KEL_QuorConfigUser* user = m_context.GetConfigUser();
  // Without a user configuration the dialog is opened with no tag list.
  KEL_ExifSelectDlg dialog(parentWidget(), user ? user->GetExifTags() : nullptr, 0);
  if (dialog.exec() != QDialog::Accepted) return;
  unsigned long id = 0;
  char name[256] = {};
  // When the dialog yields no tag, the field keeps its text.
  if (!dialog.GetData(&id, name, sizeof(name))) return;
  // The number in hex comes first and the name follows for the reader, as in "10F (Make)".
  // UpdateSearchRule reads the first token alone, so the blank before the bracket matters.
  m_tag->setText(QString::asprintf("%lX (%s)", id, name));
}

int KEL_QuorixRuleExif::Validate() {
  if (m_tag->text().isEmpty()) return Refuse("Enter the EXIF tag ID search for.");
  if (m_value->text().isEmpty()) return Refuse("Enter the EXIF tag value to search for.");
  return 1;
}

int KEL_QuorixRuleExif::UpdateSearchRule(KEL_SearchRule* rule) {
  auto* exif = dynamic_cast<KEL_SearchRuleExif*>(rule);
  if (!exif) return WrongRule("KEL_QuorixRuleExif");
  const unsigned long code = CurrentCodeOf(m_operator);
  // From "10F (Make)" the first token is "10F", read as 271; the rest is ignored, so the user may
  // also type a bare number.
  const std::vector<std::string> tokens = Tokens(Utf8(m_tag->text()));
  // Text made of blanks passes Validate's empty test but has no token, so it is refused here,
  // before anything is written to the rule.
  if (tokens.empty() || tokens.front().empty()) return Refuse("Enter the EXIF tag ID search for.");
  // As "%lX" reads it: 0 when the token does not start with a hex number.
  const uint64_t tag = ReadHex(tokens.front(), nullptr, nullptr);
  exif->SetTag(static_cast<uint32_t>(tag));
  exif->SetOperator(code);
  exif->SetValue(Utf8(m_value->text()).c_str());  // the case as typed
  return 1;
}

int KEL_QuorixRuleExif::UpdateWidget(KEL_SearchRule* rule) {
  auto* exif = dynamic_cast<KEL_SearchRuleExif*>(rule);
  if (!exif) return WrongRule("KEL_QuorixRuleExif");
  KEL_QuorConfigUser* user = m_context.GetConfigUser();
  // Without a user configuration there are no descriptions to look up, and the tag is shown as
  // "Unknown".
  const char* name = user ? user->GetExifTagDescription(exif->GetTag()) : "Unknown";
  // The same form as SelectTag writes, so a loaded tag goes back to the rule with the same number.
  m_tag->setText(QString::asprintf("%lX (", static_cast<unsigned long>(exif->GetTag())) +
                 QString::fromUtf8(name) + ")");
  m_value->setText(QString::fromUtf8(exif->GetValue()));
  m_operator->setCurrentIndex(FindCode(m_operator, exif->GetOperator()));
  return 1;
}
