// How the form measures and trims what users type: by characters as they see them.
#pragma once

#include <QString>

namespace vantrel::FeedbackText {

// Spaces (any space separator) and tabs at both ends; line breaks stay.
QString trimmedHorizontal(const QString& text);
// All white space and line breaks at both ends.
QString trimmedWhitespace(const QString& text);
// The number of user-perceived characters (grapheme clusters).
qsizetype characters(const QString& text);
// The first `count` user-perceived characters; a character is never cut in half.
QString firstCharacters(const QString& text, qsizetype count);

} // namespace vantrel::FeedbackText
