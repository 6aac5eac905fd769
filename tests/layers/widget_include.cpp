// Must not compile against the service or lookup library: neither may see Qt Widgets.
#include <QWidget>

int main()
{
    return 0;
}
