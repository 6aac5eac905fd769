// Must compile against the service library: its own headers and Qt Core are all it offers.
#include "service/Exchange.h"
#include "service/Json.h"

#include <QString>

int main()
{
    return zelvar::ParseJson(QStringLiteral("{}")).isObject() ? 0 : 1;
}
