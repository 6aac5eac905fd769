// Text colours that stay readable: the window's own colours on a light palette, the same hues
// lightened on a dark one.
#pragma once

#include <QColor>

class QPalette;
class QWidget;

namespace zelvar {

inline constexpr double kReadableContrast = 4.5; // what text needs against its background

// The relative luminance and contrast ratio of the web's accessibility guidelines (WCAG 2).
double relativeLuminance(const QColor &colour);
double contrastRatio(const QColor &a, const QColor &b);

// A dark palette: its window colour darker than its text colour.
bool isDarkPalette(const QPalette &palette);

// On a light palette the colour itself; on a dark one the same hue made lighter, just enough
// to stand at least kReadableContrast against the palette's window colour.
QColor readableTextColour(const QColor &wanted, const QPalette &palette);

// Sets the widget's text (WindowText) to readableTextColour of wanted against the window's
// palette.
void setReadableTextColour(QWidget &widget, const QColor &wanted, const QPalette &window);

} // namespace zelvar
