// The rules every stored text of a form follows. Whatever a form stores may end up in a file
// meant for others (the monthly workbook, a time sheet, a notice, a calendar feed), so control
// characters are refused where they are typed; values stored before these rules are cleaned
// by the file writers instead.
//
// Each check throws `basis::Fehler` naming the field (`feld` is its German name with article,
// as a sentence begins: "Der Nachname"). Pure: no database, no clock.
#pragma once

#include <string_view>

namespace tavo::dienst {

// A one-line text: no control character, not even a tab.
void pruefeZeile(std::string_view wert, std::string_view feld);
// A free-text remark or reason: a tab (as pasted from a table) may stay; line breaks and every
// other control character are refused, as no form of the web client has more than one line.
void pruefeFreitext(std::string_view wert, std::string_view feld);
// A first or last name: one line, and none of the characters a workbook's sheet name cannot
// hold (: \ / ? * [ ]), as the monthly workbook names each employee's sheet after them.
void pruefeName(std::string_view wert, std::string_view feld);

}  // namespace tavo::dienst
