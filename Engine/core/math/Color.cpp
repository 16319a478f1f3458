/*
 * Turns a colour into text and back through FloatFields, channels in r, g, b, a order.
 */
#include "core/math/Color.h"

#include "core/math/FloatFields.h"

String Color::ToString() const
{
    const float values[4] = {r, g, b, a};
    return FloatFields::Format(values, 4);
}

void Color::FromString(const char* text)
{
    float values[4];
    FloatFields::Parse(text, values, 4);
    *this = Color(values[0], values[1], values[2], values[3]);
}
