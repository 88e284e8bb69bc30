#pragma once
// Whether a field the user types into has the keyboard focus: an editable
// line, text box or combo box. Keys that mean something to the map (Ctrl+Z)
// are left to such a field.

bool TextFieldHasFocus();
