// Luminance, contrast and the lightening of a text colour for a dark palette.
#include "window/TextColour.h"

#include <QPalette>
#include <QWidget>
#include <cmath>

namespace zelvar {
namespace {

// Undoes the sRGB transfer curve for a channel in 0 to 1, since luminance adds up only in linear
// light: 0.5 becomes about 0.214.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

constexpr double kLightnessStep = 0.01;

} // namespace

// The weights sum to 1, so black gives 0 and white 1.
double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Symmetric in its arguments: 1 for equal colours, up to 1.05 / 0.05 = 21 for black and white.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Equal luminances count as light, so readableTextColour then leaves the colour alone.
bool isDarkPalette(const QPalette &palette)
{
    return relativeLuminance(palette.color(QPalette::Window)) <
           relativeLuminance(palette.color(QPalette::WindowText));
}

QColor readableTextColour(const QColor &wanted, const QPalette &palette)
{
    if (!isDarkPalette(palette))
        return wanted;
    const QColor window = palette.color(QPalette::Window);
    const QColor hsl = wanted.toHsl();
    const float hue = hsl.hslHueF(); // -1 for a grey, which QColor accepts as "no hue"
    const float saturation = hsl.hslSaturationF();
    // Starts at the colour's own lightness, so one that already reads well keeps it; from black
    // this takes about 100 tries at most.
    for (double lightness = hsl.lightnessF(); lightness < 1.0; lightness += kLightnessStep) {
        const QColor lighter = QColor::fromHslF(hue, saturation, float(lightness)).toRgb();
        if (contrastRatio(lighter, window) >= kReadableContrast)
            return lighter;
    }
    // No lighter shade reached the contrast; white is returned without a check of its own.
    return QColor(Qt::white);
}

void setReadableTextColour(QWidget &widget, const QColor &wanted, const QPalette &inherited)
{
    QPalette palette = widget.palette();
    const QColor colour = readableTextColour(wanted, inherited);
    // Disabled is left out here because it takes its colour from the inherited palette below.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, colour);
    // A disabled label keeps the palette's own disabled text colour.
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
                     inherited.color(QPalette::Disabled, QPalette::WindowText));
    widget.setPalette(palette);
}

} // namespace zelvar
