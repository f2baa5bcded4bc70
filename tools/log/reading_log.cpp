// Logs for scripts and spreadsheets: CSV rows or JSON lines of the same
// fields.
#include "tools/log/reading_log.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "tools/reading/error_names.h"
#include "tools/reading/read_format.h"
#include "tools/reading/reading_text.h"

namespace zel::tools {

namespace {

// One field of a row: its text, or nothing when not available. Strings
// carry their quotes for JSON only; CSV fields never need quoting here.
struct Field {
  // Only the pointer is kept, so the name must outlive the field; the names given in this file are
  // string literals.
  const char* name;
  // An empty optional becomes null in JSON and an empty cell in CSV; the field itself is never
  // dropped.
  std::optional<std::string> value;
  bool isString;
};

// JSON numbers take no plus sign; CSV shows the sign of a signed quantity.
std::optional<std::string> fixed(const std::optional<double>& value, int decimals, bool sign = false) {
  if (!value) return std::nullopt;
  return fixedText(*value, decimals, sign);
}

// The words are JSON's own literals, so a flag goes out unquoted as a real boolean.
const char* flagText(bool flag) { return flag ? "true" : "false"; }

// A failed reading shows no raw values, even if the array holds numbers. A value that
// thousandthsValue gives nothing for is blank as well.
std::optional<std::string> thousandths(int32_t value, bool failed) {
  if (failed || !thousandthsValue(value)) return std::nullopt;
  return formatThousandths(value);
}

std::vector<Field> fieldsOf(const Reading& r, Quantity quantity, bool json, const std::string& correction) {
  std::vector<Field> fields;
  fields.push_back({"timestamp", r.timestamp, true});
  const bool failed = r.failure.has_value();
  if (quantity == Quantity::Ambient) {
    fields.push_back(
        {"ambient", r.ambient ? std::optional<std::string>(std::to_string(*r.ambient)) : std::nullopt, false});
  } else {
    fields.push_back({"X", thousandths(r.raw[0], failed), false});
    fields.push_back({"Y", thousandths(r.raw[1], failed), false});
    fields.push_back({"Z", thousandths(r.raw[2], failed), false});
    const Derived* d = r.derived ? &*r.derived : nullptr;
    auto part = [](const std::optional<Chromaticity>& c, bool second) -> std::optional<double> {
      if (!c) return std::nullopt;
      return second ? c->second : c->first;
    };
    const bool cctFound = d != nullptr && shownCct(*d).has_value();
    fields.push_back({"luminance_cd_m2", fixed(d ? std::optional<double>(d->xyz.Y) : std::nullopt, 3), false});
    fields.push_back({"chromaticity_x", fixed(d ? part(d->xy, false) : std::nullopt, 6), false});
    fields.push_back({"chromaticity_y", fixed(d ? part(d->xy, true) : std::nullopt, 6), false});
    fields.push_back({"u_prime", fixed(d ? part(d->uvPrime, false) : std::nullopt, 6), false});
    fields.push_back({"v_prime", fixed(d ? part(d->uvPrime, true) : std::nullopt, 6), false});
    fields.push_back(
        {"cct_k", fixed(cctFound ? std::optional<double>(d->cct->kelvin) : std::nullopt, kCctDecimals), false});
    fields.push_back(
        {"duv", fixed(cctFound ? std::optional<double>(d->cct->duv) : std::nullopt, kDuvDecimals, !json), false});
    const bool hasLab = d != nullptr && d->lab.has_value();
    fields.push_back({"lab_l", fixed(hasLab ? std::optional<double>(d->lab->L) : std::nullopt, 4), false});
    fields.push_back({"lab_a", fixed(hasLab ? std::optional<double>(d->lab->a) : std::nullopt, 4), false});
    fields.push_back({"lab_b", fixed(hasLab ? std::optional<double>(d->lab->b) : std::nullopt, 4), false});
    fields.push_back({"delta_e2000", fixed(d ? d->deltaE2000 : std::nullopt, 4), false});
    fields.push_back({"non_physical", d ? std::optional<std::string>(flagText(nonPhysical(*d))) : std::nullopt, false});
  }
  fields.push_back({"late", flagText(r.late), false});
  const char* name = failed ? failureName(*r.failure) : nullptr;
  fields.push_back({"step", failed ? std::optional<std::string>(r.failure->step) : std::nullopt, true});
  fields.push_back({"error", name != nullptr ? std::optional<std::string>(name) : std::nullopt, true});
  fields.push_back(
      {"code", failed ? std::optional<std::string>(std::to_string(r.failure->code)) : std::nullopt, false});
  fields.push_back(
      {"flag", failed ? std::optional<std::string>(std::to_string(r.failure->flag)) : std::nullopt, false});
  if (quantity == Quantity::Xyz) {
    // The white and the target this row's CIELAB and CIEDE2000 were
    // computed with; after the older fields, which keep their places.
    const Derived* d = r.derived ? &*r.derived : nullptr;
    auto colourFields = [&fields](const std::optional<Xyz>* colour, const char* x, const char* y, const char* z) {
      const bool known = colour != nullptr && colour->has_value();
      fields.push_back({x, fixed(known ? std::optional<double>((*colour)->X) : std::nullopt, 3), false});
      fields.push_back({y, fixed(known ? std::optional<double>((*colour)->Y) : std::nullopt, 3), false});
      fields.push_back({z, fixed(known ? std::optional<double>((*colour)->Z) : std::nullopt, 3), false});
    };
    colourFields(d ? &d->white : nullptr, "white_x", "white_y", "white_z");
    colourFields(d ? &d->target : nullptr, "target_x", "target_y", "target_z");
  }
  if (!correction.empty()) fields.push_back({"correction", correction, true});
  return fields;
}

// Writes one object on one line without a newline. Unquoted values are copied as they stand, so a
// field with isString false must already hold a valid JSON number or boolean.
std::string jsonObject(const std::vector<Field>& fields) {
  std::string text = "{";
  for (const Field& f : fields) {
    // The text starts as "{", so a length above 1 means a field has been written and a comma is
    // due.
    if (text.size() > 1) text += ",";
    text += "\"";
    text += f.name;
    text += "\":";
    if (!f.value) {
      text += "null";
    } else if (f.isString) {
      // Every string here is a timestamp, a step, an error name or a
      // correction's name made plain: no character in them needs escaping.
      text += "\"" + *f.value + "\"";
    } else {
      text += *f.value;
    }
  }
  return text + "}";
}

}  // namespace

// Gives null for a code that findErrorName does not know. Test the result before building a
// std::string from it, which must not be given null.
const char* failureName(const Failure& failure) {
  const ErrorName* entry = findErrorName(failure.code);
  return entry != nullptr ? entry->name : nullptr;
}

// Runs fieldsOf on an empty Reading and uses the names only, so the header cannot drift from the
// rows. Testing for empty text is enough to place the commas here, as no name is empty.
std::string csvHeader(Quantity quantity, const std::string& correction) {
  std::string text;
  for (const Field& f : fieldsOf(Reading{}, quantity, false, correction)) {
    if (!text.empty()) text += ",";
    text += f.name;
  }
  return text;
}

std::string csvRow(const Reading& reading, Quantity quantity, const std::string& correction) {
  std::string text;
  // A flag instead of testing for empty text: if the first cell were blank, the text would still
  // be empty at the second field, its comma would be lost and the row would move one column left.
  bool firstField = true;
  for (const Field& f : fieldsOf(reading, quantity, false, correction)) {
    if (!firstField) text += ",";
    firstField = false;
    // A missing value writes nothing between its commas, which leaves an empty cell.
    if (f.value) text += *f.value;
  }
  return text;
}

// Holds the same fields in the same order as csvRow, with null for those not available.
std::string jsonRow(const Reading& reading, Quantity quantity, const std::string& correction) {
  return jsonObject(fieldsOf(reading, quantity, true, correction));
}

// For a failure reported without a reading: the same four keys and types as in a row, so a script
// can handle both alike, but no timestamp.
std::string jsonFailure(const Failure& failure) {
  const char* name = failureName(failure);
  return jsonObject({{"step", std::string(failure.step), true},
                     {"error", name != nullptr ? std::optional<std::string>(name) : std::nullopt, true},
                     {"code", std::to_string(failure.code), false},
                     {"flag", std::to_string(failure.flag), false}});
}

}  // namespace zel::tools
