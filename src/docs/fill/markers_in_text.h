// What a marker is: "&" followed by letters (any alphabet), digits and "_".
// The same rule serves the fill engine, the office's search and the template
// inspection, so all three find the same markers.
#pragma once

#include <QString>
#include <QStringList>

// The marker as a regular expression, the name captured as group 1.
QString MarkerPattern();

// The distinct markers of a text, without the "&", in the order they first
// appear, letter case ignored (the first spelling is kept).
QStringList MarkersInText(const QString &text);
