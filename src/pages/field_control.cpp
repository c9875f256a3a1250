/*
 * Links a control to its table entry by keeping the entry's index in a dynamic property, from
 * which the lookup gets the entry back.
 */
#include "pages/field_control.hpp"

#include <QObject>
#include <QVariant>

#include "model/parameter_fields.hpp"

namespace k42::pages {

namespace {

constexpr const char* kFieldProperty = "parameterField";

}  // namespace

void MarkFieldControl(QObject& control, const ParameterField& field) {
    const auto fields = ParameterFields();
    // The index comes from pointer subtraction, so the field must be an element of the table
    // itself, not a copy.
    control.setProperty(kFieldProperty, static_cast<int>(&field - fields.data()));
}

const ParameterField* FieldOfControl(const QObject& control) {
    const QVariant index = control.property(kFieldProperty);
    const auto fields = ParameterFields();
    if (!index.isValid() || index.toInt() < 0 || index.toInt() >= static_cast<int>(fields.size()))
        return nullptr;
    return &fields[static_cast<std::size_t>(index.toInt())];
}

}  // namespace k42::pages
