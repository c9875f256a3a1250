#pragma once

class QObject;

namespace k42 {
struct ParameterField;
}

namespace k42::pages {

// Which field of the parameter block a control shows, kept on the control itself as the field is shown in it:
// whatever walks the field table (the window tests) finds the control of every field, on the page or in its
// dialogs, without a second list that could drift from the pages. Both buttons of a radio pair carry it.
void MarkFieldControl(QObject& control, const ParameterField& field);
// The field a control shows; nullptr for a control that shows none.
const ParameterField* FieldOfControl(const QObject& control);

}  // namespace k42::pages
